"""The rounds a benchmark script ran (DIRECTORY/PREFIX-R.json, as run_rounds
in bench_build.sh writes them): for each round, each benchmark's median CPU
time over its repetitions."""

import glob
import json
import os
import statistics


def round_medians(directory, prefix="round"):
    rounds = []
    for path in sorted(glob.glob(os.path.join(directory, f"{prefix}-*.json"))):
        times = {}
        for run in json.load(open(path))["benchmarks"]:
            if run.get("run_type") != "aggregate":
                times.setdefault(run["run_name"], []).append(run["cpu_time"])
        rounds.append({name: statistics.median(t) for name, t in times.items()})
    return rounds
