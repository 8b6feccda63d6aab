#!/usr/bin/env bash
# Checks the Windows deliverables with objdump: PE32 i386, exactly the
# expected export names (both names of MP_GetFactory at one address), and
# imports only from Windows system DLLs.
set -uo pipefail
dir=${1:-dist/win32}
objdump=i686-w64-mingw32-objdump
bad=0
expected_exports() {
  case "$1" in
    QuorinSpectralModules) echo "MP_GetFactory _MP_GetFactory@4" ;;
    *) echo "getModuleProperties makeModule" ;;
  esac
}
system_dll='^(kernel32|msvcrt|user32|gdi32|advapi32|ntdll|shell32|ole32|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
for name in QuorinSpectralModules TeskQuadOscillator Zorp_Granulator Plim-wavemodifier zelk7 hallow5 grist16 grist12 grist8; do
  dll="$dir/$name.dll"
  if [ ! -f "$dll" ]; then echo "MISSING $dll"; bad=1; continue; fi
  dump=$($objdump -p "$dll")
  if ! $objdump -f "$dll" | grep -q 'file format pei-i386'; then echo "$name: not PE32 i386"; bad=1; fi
  # Export table rows look like "\t[   0] +base[   1]  0000 MP_GetFactory"
  exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF} t&&/^$/{t=0}' | sort | tr '\n' ' ' | sed 's/ $//')
  want=$(expected_exports "$name" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$exports" != "$want" ]; then echo "$name: exports [$exports], expected [$want]"; bad=1; fi
  if [ "$name" = QuorinSpectralModules ]; then
    addrs=$(printf '%s\n' "$dump" | awk '/^Export Address Table/{t=1;next} t&&/^\t\[/{print $(NF-2)} t&&/^$/{t=0}' | sort -u | wc -l)
    if [ "$addrs" -ne 1 ]; then echo "$name: MP_GetFactory names point at $addrs addresses"; bad=1; fi
  fi
  imports=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
  for imp in $imports; do
    if ! [[ "$imp" =~ $system_dll ]]; then echo "$name: imports $imp"; bad=1; fi
  done
  [ -z "$imports" ] && { echo "$name: no import table found"; bad=1; }
  echo "$name.dll: exports [$exports], imports [$(echo $imports)]"
done
exit $bad
