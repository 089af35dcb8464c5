#!/usr/bin/env bash
# vector_registers_bench: a buffer made from 64 host bytes and freed, with
# the clearing of the vector registers that each of the two exported calls
# does on its way out, against the same without it, in one process pinned
# with taskset to one CPU, their repetitions interleaved, over ROUNDS runs;
# reports the ratio (the median of the runs' ratios) and the clearing alone.
#
# Runs an already built benchmark: build it with
#   cmake --build build/rel --target vector_registers_bench
# (a Release build with ZQ_BUILD_BENCHMARKS, as bench/run_json.sh makes).
# Environment: BENCH (default build/rel/bench/vector_registers_bench),
# BENCH_CPU (2), ROUNDS (5).
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${BENCH:-build/rel/bench/vector_registers_bench}
bench_cpu=${BENCH_CPU:-2}
rounds=${ROUNDS:-5}
[ -x "$bench" ] || { echo "no benchmark at $bench: build the vector_registers_bench target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((r = 1; r <= rounds; r++)); do
  taskset -c "$bench_cpu" "$bench" --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$work/round-$r.json" --benchmark_out_format=json >/dev/null
done

/usr/bin/python3 - "$work" <<'PY'
import glob, json, os, statistics, sys

rounds = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "round-*.json"))):
    times = {}
    for run in json.load(open(path))["benchmarks"]:
        if run.get("run_type") != "aggregate":
            times.setdefault(run["run_name"], []).append(run["cpu_time"])
    rounds.append({name: statistics.median(t) for name, t in times.items()})

new, baseline = "BM_BufferRoundTripCleared", "BM_BufferRoundTrip"
ratios = [r[new] / r[baseline] for r in rounds]
print(f"buffer round trip: cleared {statistics.median(r[new] for r in rounds):.1f} ns,"
      f" not cleared {statistics.median(r[baseline] for r in rounds):.1f} ns,"
      f" cleared/not cleared {statistics.median(ratios):.3f}x [{min(ratios):.3f}-{max(ratios):.3f}]")
print(f"one clearing: {statistics.median(r['BM_ClearOnly'] for r in rounds):.2f} ns"
      " (median of the rounds' medians)")
PY
