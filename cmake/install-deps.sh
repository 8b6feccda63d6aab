#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need,
# only those that are missing. Run as root (or with sudo available).
set -euo pipefail
packages=(
  cmake ninja-build pkg-config g++ gcc-multilib g++-multilib
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
  qemu-user libgtest-dev googletest libbenchmark-dev
  libsndfile1-dev nlohmann-json3-dev libfftw3-dev sox
  libcairo2-dev fonts-dejavu-core
  clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
