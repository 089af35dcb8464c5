#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60),
# starting from seeds that fuzz/seeds.py takes from the unit tests (in
# build/fuzz/seeds/<name>). Inputs that find new paths
# collect in build/fuzz/corpus/<name>; an input that crashes a target is kept
# in build/fuzz/crashes/ and makes the script fail.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]     e.g. scripts/fuzz.sh 600 json url
#
# ZQ_JOBS sets how many jobs build and how many targets run at once
# (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh fuzz

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
jobs=${ZQ_JOBS:-$(nproc)}
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DZQ_FUZZ=ON -DZQ_WARNINGS_AS_ERRORS=ON -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs" --target zq-fuzzers

rm -rf "$build/seeds"
/usr/bin/python3 fuzz/seeds.py "$build/seeds"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$build"/seeds/*/; do targets+=("$(basename "$seeds")"); done
fi

mkdir -p "$build/crashes" "$build/logs"
run_one() {
  local name=$1 seconds=$2 build=$3
  mkdir -p "$build/corpus/$name"
  if "$build/fuzz/${name}_fuzzer" "$build/corpus/$name" "$build/seeds/$name" \
      -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name-" > "$build/logs/$name.log" 2>&1; then
    echo "$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log") runs, no failure"
  else
    echo "$name: FAILED (log: $build/logs/$name.log)"
    tail -n 40 "$build/logs/$name.log"
    return 1
  fi
}
export -f run_one
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-19/bin/llvm-symbolizer}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"
