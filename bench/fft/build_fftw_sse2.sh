#!/usr/bin/env bash
# Builds the reference for our SSE2 FFT path: FFTW 3.3.10 (Debian's source,
# the same version as the system's libfftw3f) as a shared single-precision
# library with SSE2 codelets only, i.e. what FFTW runs on a processor without
# AVX. fft_bench loads it when QSM_FFTW_SSE2 names its .so:
#   bench/fft/build_fftw_sse2.sh [folder]          (default build/fftw-sse2)
#   QSM_FFTW_SSE2=build/fftw-sse2/lib/libfftw3f.so taskset -c 5 build/native/bench/fft/fft_bench
# A manual measurement step (it downloads); CI neither runs nor needs it.
# Does nothing when the folder holds a finished build.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$(realpath -m "${1:-build/fftw-sse2}")
library="$prefix/lib/libfftw3f.so"
finished="$prefix/.finished"  # written last, so an interrupted build starts again
if [ -e "$finished" ]; then
  echo "$library is built already"
  exit 0
fi

url=http://deb.debian.org/debian/pool/main/f/fftw3/fftw3_3.3.10.orig.tar.gz
# From Checksums-Sha256 of fftw3_3.3.10-1.dsc, beside it in the archive.
sha256=56c932549852cddcfafdab3820b0200c7742675be92179e59e6215b340e26467

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
curl -fsSL "$url" -o "$work/fftw.tar.gz"
echo "$sha256  $work/fftw.tar.gz" | sha256sum -c --quiet
tar -xzf "$work/fftw.tar.gz" -C "$work"
cd "$work/fftw-3.3.10"
# Debian builds its package with -O2 (its build flags replace configure's
# own -O3 -mtune=native), so this copy gets -O2 too. No --enable-avx*,
# --enable-avx-128-fma or --enable-generic-simd*: SSE2 codelets only.
./configure --prefix="$prefix" --enable-float --enable-sse2 --enable-shared --disable-static --disable-fortran \
  CFLAGS="-O2" >"$work/configure.log"
make -j4 >"$work/make.log"
make install >"$work/install.log"
touch "$finished"
echo "built $library"
