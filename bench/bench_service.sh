# Sourced by the benchmark scripts: a scratch directory ($work, removed on
# exit) and the benchmark service on its own core ($service_cpu), started
# with the given arguments; returns once it has written its fixture
# ($fixture). The service is stopped on exit.

work=$(mktemp -d)
service=""
stop_bench_service() {
  if [ -n "$service" ]; then
    kill -TERM "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_bench_service EXIT

# start_bench_service SECONDS_TO_WAIT SERVICE_ARGS...
start_bench_service() {
  local wait_seconds=$1
  shift
  fixture="$work/fixture.json"
  taskset -c "$service_cpu" /usr/bin/python3 bench/end_to_end/bench_service.py \
    --fixture "$fixture" "$@" &
  service=$!
  for _ in $(seq $((wait_seconds * 10))); do
    [ -f "$fixture" ] && return 0
    kill -0 "$service" 2>/dev/null || { echo "the service did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "the service did not write its fixture" >&2
  exit 1
}
