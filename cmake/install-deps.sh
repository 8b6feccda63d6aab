#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need,
# only those that are missing. Run as root (or with sudo available). With
# nothing missing it only reads dpkg's database, taking no lock.
#
# A package manager busy elsewhere (as automatic updates keep it for a while
# after boot) is waited for, up to lock_wait seconds, instead of failing.
set -euo pipefail
packages=(
  cmake ninja-build pkg-config g++ gcc-multilib g++-multilib
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
  qemu-user libgtest-dev googletest libbenchmark-dev
  libsndfile1-dev nlohmann-json3-dev libfftw3-dev sox
  libcairo2-dev fonts-dejavu-core
  clang libclang-rt-14-dev
)
lock_wait=300

# One read of the database for every package (an unknown one is simply not
# listed).
installed=" $(dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# apt-get <arguments>, run again while it fails only because another process
# holds one of apt's or dpkg's locks, until lock_wait seconds have passed.
# apt 2.6 waits for dpkg's lock itself when given DPkg::Lock::Timeout, but
# not for the package lists' lock (apt-get update) nor the download folder's
# (apt-get install): those fail at once, and are tried again here. The first
# try waits for nothing, so a busy package manager is reported, in one line,
# before any wait.
apt_get() {
  local deadline=$((SECONDS + lock_wait)) timeout=0 errors status
  while :; do
    status=0
    # Standard output as it comes; standard error kept, to tell a lock from
    # any other failure.
    errors=$({ "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$timeout" "$@" 2>&1 1>&3 3>&-; } 3>&1) || status=$?
    if [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
       grep -qE 'Could not get lock|is another process using it\?' <<<"$errors"; then
      if [ "$timeout" -eq 0 ]; then
        local holder
        holder=$(grep -o -m1 'held by process .*' <<<"$errors" || true)
        echo "waiting up to ${lock_wait} s for the package manager's lock${holder:+ (${holder})}"
      fi
      sleep 2
      timeout=$((deadline - SECONDS > 0 ? deadline - SECONDS : 1))
      continue
    fi
    [ -n "$errors" ] && printf '%s\n' "$errors" >&2
    return "$status"
  done
}

echo "installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
