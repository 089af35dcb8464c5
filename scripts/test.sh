#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/sanitize
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# Loading with RTLD_DEEPBIND, which the sanitizers' runtimes refuse: the
# library built without them, and the loading tests run against it (the
# hosts that load it that way, and the ones it must refuse).
plain=build/plain
cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZQ_WARNINGS_AS_ERRORS=ON \
  -DZQ_BUILD_BENCHMARKS=OFF
cmake --build "$plain" -j "$jobs" --target zq-loading-test-programs
ctest --test-dir "$plain" --output-on-failure -j "$jobs" --timeout 600 \
  -R '^(host-boundary|node-host|node-host-addon-first|node16-host|node16-host-addon-first|node24-host-addon-first|node24-host-addon-first-deep|node18-host|(node|node16|node18|node24)-host-deep-addon-first(-deep)?)$'

# The example host as a user builds it: the library installed into a
# temporary prefix, the example compiled against it through pkg-config (with
# the sanitizers, as the installed library has them), then run against the
# test service.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name zq_uniffi_core.pc)")
export PKG_CONFIG_PATH
cc -std=c11 -pedantic -Wall -Wextra -Werror -fsanitize=address,undefined \
  examples/c-host/example_host.c $(pkg-config --cflags --libs zq_uniffi_core) \
  -Wl,-rpath,"$(pkg-config --variable=libdir zq_uniffi_core)" -o "$prefix/example_host"
/usr/bin/python3 tests/host/run_example_host.py "$prefix/example_host"
