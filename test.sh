#!/usr/bin/env bash
# Installs what is missing, builds, runs every test suite (native,
# native-asan, i386 under qemu-i386) and checks the Windows DLLs (the win32
# configuration's CTest test Deliverables.DllExportsAndImports). With preset
# names it builds and tests only those:
#   ./test.sh              everything
#   ./test.sh native       the quick run
#   ./test.sh win32        the DLL check alone
set -uo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh || exit 1
jobs=$(nproc)
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(native native-asan i386 win32)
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

for preset in "${presets[@]}"; do
  case "$preset" in
    native|native-asan|i386|win32) ;;
    *) echo "unknown preset $preset (native, native-asan, i386, win32)"; exit 2 ;;
  esac
  step "build $preset" bash -c "cmake --preset $preset >/dev/null && cmake --build --preset $preset -j $jobs"
done
for preset in "${presets[@]}"; do
  if [ -d "build/$preset" ]; then
    step "tests $preset" ctest --preset "$preset" -j "$jobs"
  fi
done

echo
if [ "$failed" -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
