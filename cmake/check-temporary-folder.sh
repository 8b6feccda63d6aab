#!/usr/bin/env bash
# test.sh runs the suites with a temporary folder (TMPDIR) of their own,
# made in the shared one; afterwards this checks that they left it empty.
# Every suite removes what it makes, folders included, so any entry left
# (file, folder, link, FIFO, socket, hidden or not) is a fault: it is listed
# with its type and the folder is kept for a look. An empty folder is removed,
# which leaves the shared temporary folder as test.sh found it.
#
#   cmake/check-temporary-folder.sh <folder>
set -uo pipefail
folder=${1:?usage: check-temporary-folder.sh <folder>}
[ -d "$folder" ] && [ ! -L "$folder" ] || { echo "no temporary folder $folder"; exit 1; }
left=$(find "$folder" -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort)
if [ -n "$left" ]; then
  echo "the suites left in their temporary folder $folder (type, name):"
  printf '%s\n' "$left"
  exit 1
fi
rmdir "$folder"
