#!/usr/bin/env bash
# Builds the library optimised and runs the end-to-end benchmark: the test
# service, seeded with vaults of 1,000 and 10,000 items, in a process of its
# own on one core, the benchmark host pinned to another; then the listing's
# peak memory, each size in a fresh process; then the value-tree parse
# against nlohmann-json (json_benchmark), pinned too.
#
# Environment: BUILD (default build/rel), JOBS (3), BENCH_CPU (2),
# SERVICE_CPU (3), ROUNDS (7), ITEMS (1000,10000), SCHEME (https).
#
# Comparing with another build of the library: BEFORE_LIB, the directory of
# its libzq_uniffi_core.so (the benchmark host is the same; it loads that
# library instead), and optionally BEFORE_JSON_BENCH, that build's
# json_benchmark. Then SITTINGS (5) times each library runs ROUNDS rounds,
# the two alternating, and one table gives each case for both, every
# round's ratio pooled.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_build.sh
bench_cpu=${BENCH_CPU:-2}
service_cpu=${SERVICE_CPU:-3}
rounds=${ROUNDS:-7}
items=${ITEMS:-1000,10000}
scheme=${SCHEME:-https}

build_benchmarks end_to_end_bench json_benchmark

source bench/bench_service.sh
start_bench_service 120 --items "$items" --scheme "$scheme"

if [ -n "${BEFORE_LIB:-}" ]; then
  sittings=${SITTINGS:-5}
  vaults=$(tr ',' '\n' <<<"$items" | wc -l)
  after_lib="$build/ffi/zq-uniffi-core"
  for ((s = 1; s <= sittings; s++)); do
    order=(before after)
    ((s % 2 == 0)) && order=(after before)
    for label in "${order[@]}"; do
      lib=$after_lib json_bench="$build/bench/json_benchmark"
      if [ "$label" = before ]; then lib=$BEFORE_LIB json_bench=${BEFORE_JSON_BENCH:-}; fi
      echo "== sitting $s: $label" >&2
      LD_LIBRARY_PATH=$lib taskset -c "$bench_cpu" "$build/bench/end_to_end_bench" \
        --fixture "$fixture" --rounds "$rounds" --json "$work/$label-$s-run.json" >&2
      for ((i = 0; i < vaults; i++)); do
        LD_LIBRARY_PATH=$lib taskset -c "$bench_cpu" "$build/bench/end_to_end_bench" \
          --fixture "$fixture" --memory "$i" --json "$work/$label-$s-memory-$i.json" >&2
      done
      if [ -n "$json_bench" ]; then
        taskset -c "$bench_cpu" "$json_bench" \
          --benchmark_filter='BM_(OursParseIntoValue|NlohmannParse)$' \
          --benchmark_repetitions="$rounds" --benchmark_out="$work/$label-$s-json.json" \
          --benchmark_out_format=json >/dev/null
      fi
    done
  done
  /usr/bin/python3 bench/end_to_end/compare.py "$work" before after
  exit 0
fi

echo "== end to end (host on CPU $bench_cpu, service on CPU $service_cpu, $scheme)"
taskset -c "$bench_cpu" "$build/bench/end_to_end_bench" --fixture "$fixture" --rounds "$rounds"

echo
echo "== peak memory of one listing, fresh process each"
vaults=$(tr ',' '\n' <<<"$items" | wc -l)
for ((i = 0; i < vaults; i++)); do
  taskset -c "$bench_cpu" "$build/bench/end_to_end_bench" --fixture "$fixture" --memory "$i"
done

echo
echo "== JSON into the value tree against nlohmann-json (10,000 overviews)"
taskset -c "$bench_cpu" "$build/bench/json_benchmark" \
  --benchmark_filter='BM_(OursParseIntoValue|OursReadTypedRecords|NlohmannParse)$' \
  --benchmark_repetitions="$rounds" --benchmark_format=json --benchmark_out="$work/json.json" \
  --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$work/json.json" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
medians = {r["run_name"]: r["cpu_time"] for r in runs if r.get("aggregate_name") == "median"}
nlohmann = medians["BM_NlohmannParse"]
for name in ("BM_OursParseIntoValue", "BM_OursReadTypedRecords", "BM_NlohmannParse"):
    print(f"{name:26} {medians[name]:8.2f} ms  {medians[name] / nlohmann:.2f}x nlohmann")
EOF
