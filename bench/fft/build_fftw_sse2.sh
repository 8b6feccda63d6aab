#!/usr/bin/env bash
# Builds the reference for our SSE2 FFT path: FFTW 3.3.10 (Debian's source,
# the same version as the system's libfftw3f) as a shared single-precision
# library with SSE2 codelets only, i.e. what FFTW runs on a processor without
# AVX. fft_bench loads it when QSM_FFTW_SSE2 names its .so:
#   bench/fft/build_fftw_sse2.sh [--32] [folder]
#       default folder build/fftw-sse2, or build/fftw-sse2-i386 with --32
#   QSM_FFTW_SSE2=build/fftw-sse2/lib/libfftw3f.so taskset -c 5 build/native/bench/fft/fft_bench
# --32 builds a 32-bit library (-m32 -msse2 -mfpmath=sse, as the DLLs are
# compiled) for the i386 configuration's fft_bench:
#   QSM_FFTW_SSE2=build/fftw-sse2-i386/lib/libfftw3f.so taskset -c 5 build/i386/bench/fft/fft_bench
#
# The source comes through the package manager, from the deb-src
# counterparts of the Debian sources this system is configured with, using
# a private sources list and private list, cache and state folders in the
# build folder: the system's apt settings and lists are not touched. The
# orig tarball must match the checksum pinned below.
# A manual measurement step (it downloads); CI neither runs nor needs it.
# Does nothing when the folder holds a finished build.
set -euo pipefail
cd "$(dirname "$0")/../.."
bits=64
if [ "${1:-}" = "--32" ]; then
  bits=32
  shift
fi
default=build/fftw-sse2
[ $bits = 32 ] && default=build/fftw-sse2-i386
prefix=$(realpath -m "${1:-$default}")
library="$prefix/lib/libfftw3f.so"
finished="$prefix/.finished"  # written last, so an interrupted build starts again
if [ -e "$finished" ]; then
  echo "$library is built already"
  exit 0
fi

if [ $bits = 32 ]; then
  # A 32-bit library is only worth building where 32-bit programs can be
  # compiled; whether they can run is fft_bench's business.
  probe=$(mktemp -d)
  echo 'int main(void) { return 0; }' >"$probe/probe.c"
  if ! gcc -m32 "$probe/probe.c" -o "$probe/probe" 2>/dev/null; then
    rm -rf "$probe"
    echo "cannot build 32-bit programs here (gcc -m32 fails: install gcc-multilib)" >&2
    exit 1
  fi
  rm -rf "$probe"
fi

# From Checksums-Sha256 of fftw3_3.3.10-1.dsc.
orig=fftw3_3.3.10.orig.tar.gz
sha256=56c932549852cddcfafdab3820b0200c7742675be92179e59e6215b340e26467

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The private apt folders live in the build folder (kept between runs, so a
# second build finds the lists already there).
apt_dir="$prefix.apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/state"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
  echo "cannot tell this system's release (no VERSION_CODENAME in /etc/os-release)" >&2
  exit 1
fi
# deb-src lines for the system's configured entries of its own release (the
# suite named like the release, e.g. not its -updates or -security suites),
# in both formats apt reads: one-line .list files and deb822 .sources files.
sources=()
[ -f /etc/apt/sources.list ] && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sources+=("$f")
done
python3 - "$codename" "${sources[@]}" >"$apt_dir/sources.list" <<'PY'
import re, sys
codename, files = sys.argv[1], sys.argv[2:]
lines = set()
def add(options, uri, suite, components):
    if suite == codename and components:
        lines.add(f"deb-src {options}{uri} {suite} {' '.join(components)}")
for path in files:
    text = open(path, encoding="utf-8", errors="replace").read()
    if path.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields, key = {}, None
            for line in stanza.splitlines():
                if line.startswith("#") or not line.strip():
                    continue
                if line[0] in " \t" and key:
                    fields[key] += " " + line.strip()
                elif ":" in line:
                    key, value = line.split(":", 1)
                    key = key.strip().lower()
                    fields[key] = value.strip()
            if fields.get("enabled", "yes").lower() == "no" or "deb" not in fields.get("types", "").split():
                continue
            signed = fields.get("signed-by")
            options = f"[signed-by={signed}] " if signed and "\n" not in signed and " " not in signed else ""
            for uri in fields.get("uris", "").split():
                for suite in fields.get("suites", "").split():
                    add(options, uri, suite, fields.get("components", "").split())
    else:
        for line in text.splitlines():
            words = line.split("#", 1)[0].split()
            if not words or words[0] != "deb":
                continue
            words = words[1:]
            options = ""
            if words and words[0].startswith("["):
                while words and not words[0].endswith("]"):
                    options += words.pop(0) + " "
                options += words.pop(0) + " "
            if len(words) >= 2:
                add(options, words[0], words[1], words[2:])
print("\n".join(sorted(lines)))
PY
if [ ! -s "$apt_dir/sources.list" ]; then
  echo "no configured Debian source of release $codename to derive a deb-src entry from" >&2
  exit 1
fi
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State=$apt_dir/state" -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=/dev/null"
  -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" -q update >"$work/apt-update.log" 2>&1 || {
  cat "$work/apt-update.log" >&2
  exit 1
}
(cd "$work" && apt-get "${apt_options[@]}" -q source --download-only fftw3=3.3.10-1 >"$work/apt-source.log" 2>&1) || {
  cat "$work/apt-source.log" >&2
  exit 1
}
echo "$sha256  $work/$orig" | sha256sum -c --quiet
tar -xzf "$work/$orig" -C "$work"
cd "$work/fftw-3.3.10"
# Debian builds its package with -O2 (its build flags replace configure's
# own -O3 -mtune=native), so this copy gets -O2 too. No --enable-avx*,
# --enable-avx-128-fma or --enable-generic-simd*: SSE2 codelets only.
flags=(CFLAGS="-O2")
[ $bits = 32 ] && flags=(CC="gcc -m32" CFLAGS="-O2 -msse2 -mfpmath=sse" --host=i686-linux-gnu)
./configure --prefix="$prefix" --enable-float --enable-sse2 --enable-shared --disable-static --disable-fortran \
  "${flags[@]}" >"$work/configure.log"
make -j4 >"$work/make.log"
make install >"$work/install.log"
touch "$finished"
echo "built $library"
