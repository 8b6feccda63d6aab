#!/usr/bin/env bash
# Installs what is missing, builds every configuration, fills dist/ and runs
# the demo.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
jobs=$(nproc)
for preset in native native-asan i386 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
./examples/demo.sh
