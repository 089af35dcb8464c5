#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need;
# with the argument "clang" also clang-19 (scripts/units-alone.sh), with
# "fuzz" also those of the fuzz build (clang, its libFuzzer and sanitizer
# runtimes, and the symbolizer for readable crash reports).
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libssl-dev libcurl4-openssl-dev libicu-dev libzxcvbn-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsimdjson-dev
  python3 python3-cryptography python3-h2 python3-cffi openssl
)
# The Node.js host test: Debian's nodejs and npm, unless a Node.js with its
# npm is installed already (another distribution's nodejs conflicts with
# Debian's npm package).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
case "${1:-}" in
  clang) packages+=(clang-19) ;;
  fuzz) packages+=(clang-19 libclang-rt-19-dev llvm-19) ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
