#!/usr/bin/env bash
# A blocked host continuation against another client's resolves, and the
# boundary's per-call cost, for this build of the library and, when
# BEFORE_LIB names the directory of another build's libzq_uniffi_core.so, for
# that one too, in the same run: SITTINGS (5) times each library runs ROUNDS
# (5) rounds, the two alternating; the service (a vault of 10 items) runs on
# its own core, the benchmark host pinned to another.
#
# Environment: BUILD (default build/rel), JOBS (3), BENCH_CPU (2),
# SERVICE_CPU (3), ROUNDS (5), SITTINGS (5), CALLS (40), BEFORE_LIB.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_build.sh
bench_cpu=${BENCH_CPU:-2}
service_cpu=${SERVICE_CPU:-3}
rounds=${ROUNDS:-5}
sittings=${SITTINGS:-5}
calls=${CALLS:-40}

build_benchmarks host_stall_bench

source bench/bench_service.sh
start_bench_service 60 --items 10

labels=(after)
[ -n "${BEFORE_LIB:-}" ] && labels=(before after)
for ((s = 1; s <= sittings; s++)); do
  order=("${labels[@]}")
  ((s % 2 == 0)) && order=($(printf '%s\n' "${labels[@]}" | tac))
  for label in "${order[@]}"; do
    lib="$build/ffi/zq-uniffi-core"
    [ "$label" = before ] && lib=$BEFORE_LIB
    echo "== sitting $s: $label" >&2
    LD_LIBRARY_PATH=$lib taskset -c "$bench_cpu" "$build/bench/host_stall_bench" \
      --fixture "$fixture" --rounds "$rounds" --calls "$calls" --json "$work/$label-$s.json" >&2
  done
done

/usr/bin/python3 - "$work" "${labels[@]}" <<'PY'
import glob, json, os, statistics, sys
work, labels = sys.argv[1], sys.argv[2:]
rounds = {label: [] for label in labels}
sittings = {label: {} for label in labels}
for label in labels:
    for path in glob.glob(os.path.join(work, f"{label}-*.json")):
        sitting = int(path.rsplit("-", 1)[1].split(".")[0])
        data = json.load(open(path))
        rounds[label] += data
        sittings[label][sitting] = data
def med(label, key):
    return statistics.median(r[key] for r in rounds[label])
print(f"rounds per library: {len(rounds[labels[0]])}")
print("5 sequential SecretsResolve (ms), quiet / with another host's continuation blocked 1.5 s:")
for label in labels:
    stall = statistics.median(r["blocked_ms"] / r["quiet_ms"] for r in rounds[label])
    print(f"  {label:6}  quiet {med(label, 'quiet_ms'):7.1f}  blocked {med(label, 'blocked_ms'):7.1f}"
          f"  blocked/quiet {stall:.2f}x")
print("per call (ms, medians): ItemsGet wall / CPU, SecretsResolve wall / CPU:")
for label in labels:
    print(f"  {label:6}  get {med(label, 'get_wall_ms'):.3f} / {med(label, 'get_cpu_ms'):.3f}"
          f"  resolve {med(label, 'resolve_wall_ms'):.3f} / {med(label, 'resolve_cpu_ms'):.3f}"
          f"  boundary round trip {med(label, 'boundary_us'):.2f} us")
print("per call (ms, medians): ItemsGet on one client from 4 host threads at once:")
for label in labels:
    print(f"  {label:6}  parallel get {med(label, 'parallel_get_wall_ms'):.3f}")
if len(labels) == 2:
    # Ratios of the two libraries' rounds in the same sitting (back to back).
    print("after / before, median of the sittings' ratios of their median rounds:")
    for key in ("quiet_ms", "get_wall_ms", "get_cpu_ms", "resolve_wall_ms", "resolve_cpu_ms",
                "parallel_get_wall_ms", "boundary_us"):
        ratios = []
        for s, after in sittings["after"].items():
            before = sittings["before"].get(s)
            if before:
                ratios.append(statistics.median(r[key] for r in after) /
                              statistics.median(r[key] for r in before))
        print(f"  {key:16} {statistics.median(ratios):.3f} (range {min(ratios):.3f}-{max(ratios):.3f})")
PY
