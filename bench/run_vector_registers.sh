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

source bench/bench_build.sh

bench=${BENCH:-build/rel/bench/vector_registers_bench}
bench_cpu=${BENCH_CPU:-2}
rounds=${ROUNDS:-5}
[ -x "$bench" ] || { echo "no benchmark at $bench: build the vector_registers_bench target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_rounds "$bench" "$work"

/usr/bin/python3 - "$work" <<'PY'
import statistics, sys

sys.path.insert(0, "bench")
from round_medians import round_medians

rounds = round_medians(sys.argv[1])

new, baseline = "BM_BufferRoundTripCleared", "BM_BufferRoundTrip"
ratios = [r[new] / r[baseline] for r in rounds]
print(f"buffer round trip: cleared {statistics.median(r[new] for r in rounds):.1f} ns,"
      f" not cleared {statistics.median(r[baseline] for r in rounds):.1f} ns,"
      f" cleared/not cleared {statistics.median(ratios):.3f}x [{min(ratios):.3f}-{max(ratios):.3f}]")
print(f"one clearing: {statistics.median(r['BM_ClearOnly'] for r in rounds):.2f} ns"
      " (median of the rounds' medians)")
PY
