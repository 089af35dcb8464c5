# Sourced by the benchmark scripts that build what they run: the build
# directory $build (BUILD, default build/rel) and $jobs (JOBS, 3).
build=${BUILD:-build/rel}
jobs=${JOBS:-3}

# build_benchmarks TARGET...: builds the targets in $build, configured first
# as an optimised build with the benchmarks when it is not configured yet.
build_benchmarks() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF \
      -DZQ_BUILD_BENCHMARKS=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  fi
  cmake --build "$build" -j "$jobs" --target "$@"
}

# compare_with BEFORE AFTER: the builds a benchmark runs for, $labels ("after"
# alone, or "before" and "after" when BEFORE, another build's program of the
# same benchmark, is not empty), and ${bench[label]}, each one's program.
compare_with() {
  labels=(after)
  declare -gA bench=([after]="$2")
  if [ -n "$1" ]; then
    labels=(before after)
    bench[before]=$1
  fi
}

# labels_of_round R: $order, the labels in the order round R runs them (the
# one that starts changes each round).
labels_of_round() {
  order=("${labels[@]}")
  if (($1 % 2 == 0)); then order=($(printf '%s\n' "${labels[@]}" | tac)); fi
}

# run_rounds PROGRAM DIR: runs the benchmark PROGRAM $rounds times, pinned
# with taskset to CPU $bench_cpu, 3 repetitions a round with the
# benchmarks interleaved, each round's results in DIR/round-R.json
# (bench/round_medians.py reads them).
run_rounds() {
  for ((r = 1; r <= rounds; r++)); do
    taskset -c "$bench_cpu" "$1" --benchmark_repetitions=3 \
      --benchmark_enable_random_interleaving=true \
      --benchmark_out="$2/round-$r.json" --benchmark_out_format=json >/dev/null
  done
}
