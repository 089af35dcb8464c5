#!/usr/bin/env bash
# base64_bench: base64url decoding by the fastest path against the scalar
# path, forward decoding directly against a piece at a time (by the
# fastest path, and by the scalar one as before), and a 7 MB answer opened
# against the same after the JSON string scan it no longer needs, all in one
# process pinned with taskset to one CPU, their repetitions interleaved, over
# ROUNDS runs;
# reports each pair's ratio (the median of the runs' ratios).
#
# Runs an already built benchmark: build it with
#   cmake --build build/rel --target base64_bench
# (a Release build with ZQ_BUILD_BENCHMARKS, as bench/run_json.sh makes).
# Environment: BENCH (default build/rel/bench/base64_bench), BENCH_CPU (2),
# ROUNDS (5).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_build.sh

bench=${BENCH:-build/rel/bench/base64_bench}
bench_cpu=${BENCH_CPU:-2}
rounds=${ROUNDS:-5}
[ -x "$bench" ] || { echo "no benchmark at $bench: build the base64_bench target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_rounds "$bench" "$work"

/usr/bin/python3 - "$work" <<'PY'
import statistics, sys

sys.path.insert(0, "bench")
from round_medians import round_medians

pairs = [("7 MB text", "BM_DecodeLargeFastest", "BM_DecodeLargeScalar"),
         ("400-byte texts", "BM_DecodeSmallFastest", "BM_DecodeSmallScalar"),
         ("7 MB forward", "BM_ForwardLargeDirect", "BM_ForwardLargeInPieces"),
         ("  as before", "BM_ForwardLargeDirect", "BM_ForwardLargeAsBefore"),
         ("7 MB answer", "BM_OpenAnswer", "BM_OpenAnswerScanFirst")]

rounds = round_medians(sys.argv[1])

def unit(name):
    return "ns" if "Small" in name else "ms"

print(f"{'':15} {'new':>12} {'baseline':>12} {'baseline/new':>13}  (medians; ratio: median of per-round ratios)")
for label, new, baseline in pairs:
    ratios = [r[baseline] / r[new] for r in rounds]
    print(f"{label:15} {statistics.median(r[new] for r in rounds):9.3f} {unit(new)}"
          f" {statistics.median(r[baseline] for r in rounds):9.3f} {unit(new)}"
          f" {statistics.median(ratios):12.2f}x  [{min(ratios):.2f}-{max(ratios):.2f}]")
PY
