#!/usr/bin/env bash
# Parses the 10,000-overview document into the value tree and with
# nlohmann-json (json_benchmark) and gives our time as a ratio of theirs, in
# two modes, pinned with taskset to one CPU:
#
#   warm   both benchmarks in one process, their repetitions interleaved, so
#          each finds a heap the other has already grown;
#   fresh  each benchmark in a process of its own (its iterations one after
#          another), ours and nlohmann's alternating (the one that starts
#          changes each round);
#   once   one parse per process, as for a host that reads one large
#          answer, alternating the same way.
#
# Environment: BUILD (default build/rel), JOBS (3), BENCH_CPU (2), ROUNDS
# (5), MODES ("warm fresh once"). BEFORE_JSON_BENCH: another build's
# json_benchmark, measured in the same sitting (its runs alternate with
# ours) and reported beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_build.sh
bench_cpu=${BENCH_CPU:-2}
rounds=${ROUNDS:-5}
modes=${MODES:-warm fresh once}

build_benchmarks json_benchmark

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compare_with "${BEFORE_JSON_BENCH:-}" "$build/bench/json_benchmark"

# One run of benchmark $2 (a regular expression) from build $1, written to $3.
run() {
  taskset -c "$bench_cpu" "${bench[$1]}" --benchmark_filter="$2" "${@:4}" \
    --benchmark_out="$3" --benchmark_out_format=json >/dev/null
}

for ((r = 1; r <= rounds; r++)); do
  labels_of_round "$r"
  for label in "${order[@]}"; do
    for mode in $modes; do
      case $mode in
        warm)
          run "$label" 'BM_(OursParseIntoValue|NlohmannParse)$' "$work/$label-warm-$r.json" \
            --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
          ;;
        fresh | once)
          pair=(Ours Nlohmann)
          ((r % 2 == 0)) && pair=(Nlohmann Ours)
          suffix=""
          [ "$mode" = once ] && suffix=Once
          for who in "${pair[@]}"; do
            name=BM_${who}Parse$suffix
            [ "$who" = Ours ] && name=BM_OursParseIntoValue$suffix
            run "$label" "^$name(/|\$)" "$work/$label-$mode-$r-$who.json"
          done
          ;;
        *) echo "unknown mode $mode" >&2; exit 1 ;;
      esac
    done
  done
done

/usr/bin/python3 - "$work" "$modes" "${labels[@]}" <<'PY'
import glob, json, os, statistics, sys

work, modes, labels = sys.argv[1], sys.argv[2].split(), sys.argv[3:]

def times(path):
    """Per-iteration CPU times (ms) by benchmark name, aggregates left out."""
    out = {}
    for run in json.load(open(path))["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        out.setdefault(run["run_name"].split("/")[0], []).append(run["cpu_time"])
    return out

print(f"{'build':7} {'mode':6} {'ours ms':>9} {'nlohmann ms':>12} {'ratio':>7}  (medians; ratio: median of per-round ratios)")
for label in labels:
    for mode in modes:
        ours, theirs, ratios = [], [], []
        for path in sorted(glob.glob(os.path.join(work, f"{label}-{mode}-*.json"))):
            if mode != "warm" and not path.endswith("-Ours.json"):
                continue
            found = times(path)
            if mode != "warm":
                found.update(times(path.replace("-Ours.json", "-Nlohmann.json")))
            suffix = "Once" if mode == "once" else ""
            o = statistics.median(found["BM_OursParseIntoValue" + suffix])
            n = statistics.median(found["BM_NlohmannParse" + suffix])
            ours.append(o); theirs.append(n); ratios.append(o / n)
        if ratios:
            print(f"{label:7} {mode:6} {statistics.median(ours):9.1f} {statistics.median(theirs):12.1f}"
                  f" {statistics.median(ratios):6.2f}x  [{min(ratios):.2f}-{max(ratios):.2f}]")
PY
