#!/usr/bin/env bash
# Checks the Windows deliverables with objdump: PE32 i386, exactly the
# expected export names (both names of MP_GetFactory at one address; nothing
# else, e.g. no Linux-only listing), and imports only from the Windows system
# DLLs the libraries need (kernel32, msvcrt; user32 for the window-owning GUI
# bases).
#
# Usage: check-dlls.sh [dll-dir] [deliverable-list]
# The list is the one the build writes from qsm_add_deliverable
# (build/win32/deliverables.txt): "<Name> <family> <export>..." per line.
set -uo pipefail
dir=${1:-dist/win32}
list=${2:-build/win32/deliverables.txt}
objdump=i686-w64-mingw32-objdump
bad=0
if [ ! -s "$list" ]; then echo "no deliverable list at $list (configure the win32 preset)"; exit 1; fi
system_dll='^(kernel32|msvcrt|user32)\.dll$'
while read -r name family expected; do
  [ -z "$name" ] && continue
  dll="$dir/$name.dll"
  if [ ! -f "$dll" ]; then echo "MISSING $dll"; bad=1; continue; fi
  dump=$($objdump -p "$dll")
  if ! $objdump -f "$dll" | grep -q 'file format pei-i386'; then echo "$name: not PE32 i386"; bad=1; fi
  # Export table rows look like "\t[   0] +base[   1]  0000 MP_GetFactory"
  exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}' | sort | tr '\n' ' ' | sed 's/ $//')
  want=$(echo "$expected" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$exports" != "$want" ]; then echo "$name: exports [$exports], expected [$want]"; bad=1; fi
  if [ "$family" = factory ]; then
    # Both names of the factory entry point are one function.
    addrs=$(printf '%s\n' "$dump" | awk '/^Export Address Table/{t=1;next} t&&/^\t\[/{print $(NF-2)} t&&/^$/{t=0}' | sort -u | wc -l)
    if [ "$addrs" -ne 1 ]; then echo "$name: MP_GetFactory names point at $addrs addresses"; bad=1; fi
  fi
  imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
  for imp in $imports; do
    if ! [[ "$imp" =~ $system_dll ]]; then echo "$name: imports $imp"; bad=1; fi
  done
  [ -z "$imports" ] && { echo "$name: no import table found"; bad=1; }
  echo "$name.dll: exports [$exports], imports [$(echo $imports)]"
done < "$list"
exit $bad
