#!/usr/bin/env bash
# cmake/check-temporary-folder.sh (test.sh's last step) on folders made here:
# an empty folder passes and is removed; every kind of entry a suite could
# leave fails, is named with its type, and the folder stays for a look.
#
#   temporary_folder_check_test.sh <path of check-temporary-folder.sh>
set -uo pipefail
check=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Empty: passes, and the folder is gone.
mkdir "$work/empty"
bash "$check" "$work/empty" >"$work/out" 2>&1 || fail "an empty folder is refused: $(cat "$work/out")"
[ -e "$work/empty" ] && fail "an empty folder is kept"

# One case a line: the entry to make (a shell command run inside the folder)
# and the line the check must print for it ("type name").
while IFS='|' read -r make expected; do
  dir="$work/case"
  rm -rf "$dir"
  mkdir "$dir"
  (cd "$dir" && eval "$make")
  if bash "$check" "$dir" >"$work/out" 2>&1; then
    fail "[$make] passed"
  elif ! grep -qxF "$expected" "$work/out"; then
    fail "[$make] not listed as '$expected': $(cat "$work/out")"
  fi
  [ -d "$dir" ] || fail "[$make] the folder was removed"
done <<'CASES'
echo x > Debug_SpectrumList.txt|f Debug_SpectrumList.txt
: > .out.wav.tmp|f .out.wav.tmp
mkdir qsm_left_behind|d qsm_left_behind
mkdir -p a/b && : > a/b/c|f a/b/c
ln -s /nonexistent dangling|l dangling
mkfifo fifo|p fifo
CASES

# A path that is no folder, or none at all: refused, nothing removed.
: > "$work/file"
bash "$check" "$work/file" >/dev/null 2>&1 && fail "a file passes as the folder"
[ -f "$work/file" ] || fail "the file was removed"
bash "$check" "$work/missing" >/dev/null 2>&1 && fail "a missing folder passes"
mkdir "$work/target"
ln -s "$work/target" "$work/link"
bash "$check" "$work/link" >/dev/null 2>&1 && fail "a link to an empty folder passes"
[ -d "$work/target" ] && [ -L "$work/link" ] || fail "the link or its target was removed"

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]
