#!/usr/bin/env bash
# Installs what is missing, builds, runs every test suite (native,
# native-asan, i386 under qemu-i386) and checks the Windows DLLs.
set -uo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh || exit 1
jobs=$(nproc)
passed=0
failed=0
failures=()

step() {  # step <name> <command...>
  local name=$1; shift
  local started=$SECONDS
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
  echo "=== $name: $((SECONDS - started)) s"
}

for preset in native native-asan i386 win32; do
  step "build $preset" bash -c "cmake --preset $preset >/dev/null && cmake --build --preset $preset -j $jobs"
done
for preset in native native-asan i386; do
  if [ -d "build/$preset" ]; then
    step "tests $preset" ctest --preset "$preset" -j "$jobs"
  fi
done
step "win32 DLL exports and imports" ./cmake/check-dlls.sh dist/win32

echo
if [ "$failed" -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
