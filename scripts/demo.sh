#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demo host: it
# starts the test service (HTTPS on loopback), signs a client in, lists
# vaults, creates an item, reads it, resolves secret references and stops
# the service again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)" --target zq-uniffi-core
/usr/bin/python3 tests/host/demo.py "$build/ffi/zq-uniffi-core/libzq_uniffi_core.so"
