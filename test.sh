#!/usr/bin/env bash
# Installs what is missing, builds, runs every test suite (native,
# native-asan, i386) and checks the Windows DLLs (the win32
# configuration's CTest test Deliverables.DllExportsAndImports), then checks
# that the suites left /dev as they found it and their temporary folder
# empty. With preset names it builds and tests only those:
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
# The suites run as root in CI and must leave the machine's /dev as they
# found it: its names and file types are listed before and after them.
dev_listing() { find /dev -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort; }
dev_before=$(dev_listing)
dev_unchanged() {
  local after
  after=$(dev_listing)
  [ "$after" = "$dev_before" ] && return 0
  echo "the suites changed /dev (< before, > after):"
  diff <(printf '%s\n' "$dev_before") <(printf '%s\n' "$after")
  return 1
}
# The suites get a temporary folder (TMPDIR) of their own inside the shared
# one, which they must leave empty (cmake/check-temporary-folder.sh removes
# it then): the shared folder ends as it was, whatever else on the machine
# writes there meanwhile.
suites_tmp=$(mktemp -d "${TMPDIR:-/tmp}/qsm.XXXXXX") || exit 1
ran_suites=0
for preset in "${presets[@]}"; do
  if [ -d "build/$preset" ]; then
    step "tests $preset" env TMPDIR="$suites_tmp" ctest --preset "$preset" -j "$jobs"
    ran_suites=1
  fi
done
if [ "$ran_suites" -eq 1 ]; then
  step "/dev unchanged" dev_unchanged
  step "temporary folder left empty" ./cmake/check-temporary-folder.sh "$suites_tmp"
else
  rmdir "$suites_tmp"
fi

echo
if [ "$failed" -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
