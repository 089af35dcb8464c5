#!/usr/bin/env bash
# item_edit_bench: an ItemsPut's own work on items of 5,000 to 20,000
# fields (one value or every value changed; the fields of one id, or each
# of its own) against its floor, reading and writing the same texts, in one
# process pinned with taskset to one CPU, their repetitions interleaved,
# over ROUNDS runs. Reports for each case the medians, the library's time as
# a ratio of the floor (the median of the rounds' ratios) and, for the
# one-value edits, how each time grows from 5,000 to 20,000 fields (linear
# work: about 4x).
#
# Environment: BUILD (default build/rel), JOBS (3), BENCH_CPU (2), ROUNDS
# (5), REPETITIONS (3). BEFORE_BENCH: another build's item_edit_bench,
# measured in the same sitting (its rounds alternate with ours) and
# reported beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_build.sh
bench_cpu=${BENCH_CPU:-2}
rounds=${ROUNDS:-5}
repetitions=${REPETITIONS:-3}

build_benchmarks item_edit_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compare_with "${BEFORE_BENCH:-}" "$build/bench/item_edit_bench"

for ((r = 1; r <= rounds; r++)); do
  labels_of_round "$r"
  for label in "${order[@]}"; do
    echo "== round $r: $label" >&2
    taskset -c "$bench_cpu" "${bench[$label]}" --benchmark_repetitions="$repetitions" \
      --benchmark_enable_random_interleaving=true \
      --benchmark_out="$work/$label-$r.json" --benchmark_out_format=json >/dev/null
  done
done

/usr/bin/python3 - "$work" "${labels[@]}" <<'PY'
import statistics, sys

sys.path.insert(0, "bench")
from round_medians import round_medians

work, labels = sys.argv[1], sys.argv[2:]

def rounds_of(label):
    return round_medians(work, label)

cases = ["one_value/twins/5000", "one_value/twins/20000", "one_value/distinct/5000",
         "one_value/distinct/20000", "every_value/twins/10000"]
growth = [("one value, twins", "one_value/twins/5000", "one_value/twins/20000"),
          ("one value, distinct ids", "one_value/distinct/5000", "one_value/distinct/20000")]

for label in labels:
    rounds = rounds_of(label)
    med = lambda name: statistics.median(r[name] for r in rounds)
    print(f"== {label} ({len(rounds)} rounds; times are medians, ratios the median of the rounds')")
    print(f"{'case':26} {'library':>11} {'floor':>10} {'library/floor':>14}")
    for case in cases:
        lib, flo = f"BM_Library/{case}", f"BM_Floor/{case}"
        ratios = [r[lib] / r[flo] for r in rounds]
        print(f"{case:26} {med(lib):8.2f} ms {med(flo):7.2f} ms {statistics.median(ratios):13.2f}x"
              f"  [{min(ratios):.2f}-{max(ratios):.2f}]")
    for name, small, large in growth:
        lib = [r[f"BM_Library/{large}"] / r[f"BM_Library/{small}"] for r in rounds]
        flo = [r[f"BM_Floor/{large}"] / r[f"BM_Floor/{small}"] for r in rounds]
        print(f"5,000 -> 20,000 fields, {name}: library x{statistics.median(lib):.2f}"
              f" [{min(lib):.2f}-{max(lib):.2f}], floor x{statistics.median(flo):.2f}")
    print()
PY
