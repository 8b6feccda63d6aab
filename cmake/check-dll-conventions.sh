#!/usr/bin/env bash
# check-dll-conventions.sh <dll>...: the stack clean-up of every function of
# the host boundary, read from the disassembly of unstripped DLLs.
#   - every stdcall function (the compiler decorates its name with @N, the
#     bytes of its arguments) returns with "ret $N", exports and interface
#     methods included;
#   - every implementation of an interface method of plugin_framework/wire/
#     is stdcall, with N = 4 for `this` and 4 per parameter (8 for a
#     DrawPoint or DrawSize, 16 for a DrawRect or DrawColor passed by value);
#   - the classic process entries (thiscall, two ints) return with "ret $8",
#     the member entries and the two classic exports (cdecl) with plain "ret".
# Fails, naming the function, on any difference.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
objdump=i686-w64-mingw32-objdump
methods=$(grep -ho 'MP_STDCALL [A-Za-z0-9_]*(' "$root"/plugin_framework/wire/*.h | sed 's/MP_STDCALL //; s/($//' | sort -u | paste -sd'|')
[ -n "$methods" ] || { echo "no interface methods found in plugin_framework/wire"; exit 1; }
bad=0
for dll in "$@"; do
  if [ ! -f "$dll" ]; then echo "MISSING $dll"; bad=1; continue; fi
  $objdump -d -C --no-show-raw-insn "$dll" | awk -v dll="$(basename "$dll")" -v methods="$methods" '
    function hex(text,   i, v) {
      v = 0
      for (i = 1; i <= length(text); i++) v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return v
    }
    function expectOf(n) {
      sub(/\.cold$/, "", n)
      if (match(n, /@[0-9]+$/)) return substr(n, RSTART + 1) + 0
      if (n ~ /se_detail::ProcessThunk</) { thunks++; return 8 }
      if (n ~ /se_detail::MemberThunk</ || n == "getModuleProperties" || n == "makeModule") return 0
      return -1
    }
    /^[0-9a-f]+ <.*>:$/ {
      name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name)
      want = expectOf(name)
      if (want >= 0) checked++
      if (name ~ /^MP_GetFactory@/) factory = 1
      if (name == "getModuleProperties") classic = 1
      # an interface method implemented without the stdcall decoration
      # (interface methods are never const; a const namesake is a helper)
      if (name !~ /^non-virtual thunk/ && name !~ /\.cold$/ && name !~ /\) const$/ && match(name, "::(" methods ")\\(")) {
        params = substr(name, RSTART + RLENGTH)
        sub(/\)(@[0-9]+)?$/, "", params)
        count = (params == "") ? 0 : split(params, list, /, */)
        # this, then 4 bytes a parameter, but the drawing records passed by value
        bytes = 4
        for (i = 1; i <= count; i++) {
          if (list[i] ~ /Draw(Point|Size)$/) bytes += 8
          else if (list[i] ~ /Draw(Rect|Color)$/) bytes += 16
          else bytes += 4
        }
        if (!match(name, /@[0-9]+$/)) { printf "%s: %s is not stdcall\n", dll, name; errors++ }
        else if (substr(name, RSTART + 1) + 0 != bytes) {
          printf "%s: %s pops %s bytes, its %d parameters take %d\n", dll, name, substr(name, RSTART + 1), count, bytes; errors++
        }
        interface++
      }
      next
    }
    want >= 0 && $2 ~ /^ret/ {
      pops = 0
      if ($3 ~ /^\$0x/) pops = hex(substr($3, 4))
      if (pops != want) { printf "%s: %s returns with \"%s %s\", expected %d bytes popped\n", dll, name, $2, $3, want; errors++ }
    }
    END {
      printf "%s: %d functions of known convention checked, %d interface method implementations\n", dll, checked, interface
      # the checks must have found what each kind of library has
      if (factory && interface == 0) { printf "%s: no interface method implementation found\n", dll; errors++ }
      if (classic && thunks == 0) { printf "%s: no process entry found\n", dll; errors++ }
      exit errors > 0
    }' || bad=1
done
exit $bad
