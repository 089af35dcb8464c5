#!/usr/bin/env bash
# Compiles every unit (each .cc and .c of the library, its tests and
# benchmarks) on its own, as a build with ZQ_UNITY_BUILD=OFF does, with
# clang-19 and only as far as -fsyntax-only. A source that builds only
# inside its combined unit (it names what another source of the unit
# declares, includes or brings in with a using) fails here, named; so does
# one with a warning that clang reports only in the source it compiles, not
# in the included sources of a combined unit (an unused function, say).
#
#   scripts/units-alone.sh [SECONDS [BUILD_DIR]]
#
# Units run newest first (uncommitted changes, then by last commit); with
# SECONDS (0: no limit, the default) none starts after that long. Every unit
# takes about 7.5 minutes on 2 cores (cold, no compiler cache); CI gives it 120
# seconds. BUILD_DIR defaults to build/units-alone (only configured). ZQ_JOBS
# sets how many units compile at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh clang

seconds=${1:-0}
build=${2:-build/units-alone}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DZQ_UNITY_BUILD=OFF -DZQ_WARNINGS_AS_ERRORS=ON >/dev/null
/usr/bin/python3 scripts/units_alone.py "$build/compile_commands.json" \
  "${ZQ_JOBS:-$(nproc)}" "$seconds"
