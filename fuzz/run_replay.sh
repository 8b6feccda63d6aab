#!/usr/bin/env bash
# Runs a fuzz target's replay program (the `fuzz.*` tests) with a temporary
# folder (TMPDIR) of its own, and fails when the program fails or leaves
# anything in that folder.
#
#   run_replay.sh [--dumps NAME,...] -- <command...>
#
# --dumps: the program writes files through the modules (module_events_fuzz:
# Dbg's dumps). Its last line must then be "removed from <folder>: <names>",
# the folder one made directly inside the temporary folder (and gone at
# the end) and the names exactly these, sorted.
set -uo pipefail
dumps=""
if [ "${1:-}" = "--dumps" ]; then
  dumps=$2
  shift 2
fi
[ "${1:-}" = "--" ] && shift

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
out=$(TMPDIR=$tmp "$@")
status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ]; then
  echo "run_replay.sh: the replay failed (status $status)"
  exit 1
fi
left=$(find "$tmp" -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort)
if [ -n "$left" ]; then
  echo "run_replay.sh: the replay left in its temporary folder (type, name):"
  printf '%s\n' "$left"
  exit 1
fi
[ -z "$dumps" ] && exit 0

line=$(printf '%s\n' "$out" | tail -n 1)
if [[ "$line" != "removed from $tmp/"*": "* ]]; then
  echo "run_replay.sh: no report of files removed from a folder inside $tmp"
  exit 1
fi
folder=${line#removed from }
folder=${folder%%: *}
names=${line#*: }
if [[ "$(dirname "$folder")" != "$tmp" || -e "$folder" ]]; then
  echo "run_replay.sh: $folder is not a folder of the replay's own directly inside $tmp, removed at the end"
  exit 1
fi
if [ "$names" != "${dumps//,/ }" ]; then
  echo "run_replay.sh: removed [$names], expected [${dumps//,/ }]"
  exit 1
fi
