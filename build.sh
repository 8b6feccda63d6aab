#!/usr/bin/env bash
# Installs what is missing, builds every configuration, fills dist/ and runs
# the demo. With preset names (native, native-asan, i386, win32) it builds
# only those; the demo runs when native is among them.
#   ./build.sh            everything
#   ./build.sh native     the quick developer build
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
jobs=$(nproc)
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(native native-asan i386 win32)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
if [[ " ${presets[*]} " == *" native "* ]]; then
  ./examples/demo.sh
fi
