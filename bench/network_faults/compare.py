#!/usr/bin/python3
"""Runs measures of measure.py for two libraries in turn, in one run, each
in a process of its own pinned to the given CPUs, and prints every result
line labelled with its library.

Usage (libraries built without sanitizers):
    bench/network_faults/compare.py --before LIB --after LIB [--rounds 3]
        [--cpus 2,3] -- MEASURE [ARGS...] [-- MEASURE [ARGS...] ...]
e.g. -- signin --round-trip-ms 150 --rounds 10 -- outage --calls 4
Each round runs every measure for both libraries, the order of the two
alternating from round to round. Prints one JSON line per run.
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def split_measures(words):
    measures, current = [], []
    for word in words:
        if word == "--":
            if current:
                measures.append(current)
            current = []
        else:
            current.append(word)
    if current:
        measures.append(current)
    return measures


def main():
    arguments = sys.argv[1:]
    cut = arguments.index("--") if "--" in arguments else len(arguments)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpus", default="2,3")
    options = parser.parse_args(arguments[:cut])
    measures = split_measures(arguments[cut:])
    libraries = [("before", options.before), ("after", options.after)]
    for round_index in range(options.rounds):
        order = libraries if round_index % 2 == 0 else libraries[::-1]
        for measure in measures:
            for label, library in order:
                command = ["taskset", "-c", options.cpus, sys.executable,
                           os.path.join(HERE, "measure.py"), *measure, "--library", library]
                done = subprocess.run(command, capture_output=True, text=True, check=False)
                lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
                result = json.loads(lines[-1]) if lines else {"failed": done.stderr[-2000:]}
                print(json.dumps({"round": round_index + 1, "library": label,
                                  "arguments": measure, **result}), flush=True)


if __name__ == "__main__":
    main()
