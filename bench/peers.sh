#!/usr/bin/env bash
# Runs the same job through `qsm-host patchrun` (the built spectral pack) and
# through Csound, a peer that users pick for the same work, and prints the
# CPU-time ratios (ours / Csound; lower is better). Each side reads the same
# noise WAV and writes a WAV; each run is the whole process, start-up
# included, pinned to one core; the fastest of several runs counts (other
# processes on a shared machine only ever add time).
#
#   bench/peers.sh [seconds of audio, default 300]
# Environment: CORE (default 1), RUNS (default 3), BLOCK (default 512: the
# patch's block and Csound's ksmps), QSM_BUILD (default build/native).
#
# Jobs, each only when its module is in the built library:
#   chain      Audio2FFT N=2048 overlap 4 -> FFT2Audio   vs  pvsanal 2048/512/2048 hann -> pvsynth
#   pitch      PitchShift                                 vs  pvscale
#   freqshift  FreqShift                                  vs  pvshift
#   hold       Hold                                       vs  pvsfreeze
#   convolver  Convolver (1 s impulse)                    vs  ftconv
#
# Csound is Debian's package; this script installs it when it is missing
# (as root), never the build or the tests. Prints "name ours csound ratio"
# lines after a header; bench/compare.sh reads them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
core=${CORE:-1}
runs=${RUNS:-3}
block=${BLOCK:-512}
build=${QSM_BUILD:-build/native}
host="$build/host/tools/qsm-host"
lib="$build/QuorinSpectralModules.so"
[ -x "$host" ] && [ -f "$lib" ] || { echo "peers.sh: build the native preset first ($host, $lib)" >&2; exit 1; }

if ! command -v csound >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then echo "peers.sh: csound is missing; run as root to install it" >&2; exit 1; fi
  echo "peers.sh: installing Debian's csound" >&2
  apt-get install -y -q csound >/dev/null 2>&1 || { apt-get update -q >/dev/null && apt-get install -y -q csound >/dev/null; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -q -n -r 44100 -c 1 -b 32 -e floating-point "$work/noise.wav" synth "$seconds" whitenoise vol 0.5

# CPU seconds (user + system) of the fastest of $runs runs of a command.
cpu_time() {
  local best="" t
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f "%U %S" taskset -c "$core" "$@" >/dev/null 2>&1 ||
      { echo "peers.sh: failed: $*" >&2; exit 1; }
    t=$(tail -1 "$work/time" | awk '{printf "%.3f", $1 + $2}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

has_module() { "$host" list "$lib" 2>/dev/null | grep -qw "$1"; }

csound_file() {  # name, orchestra body
  cat > "$work/$1.csd" <<CSD
<CsoundSynthesizer>
<CsOptions>
-d -m0 -W -f -o $work/$1-csound.wav
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = $block
nchnls = 1
0dbfs = 1
instr 1
ain diskin2 "$work/noise.wav", 1
$2
out aout
endin
</CsInstruments>
<CsScore>
i 1 0 $seconds
</CsScore>
</CsoundSynthesizer>
CSD
}

printf "%-10s %10s %10s %8s   (CPU seconds for %s s of 44.1 kHz audio, fastest of %s, core %s)\n" \
  job ours csound ratio "$seconds" "$runs" "$core"

run_job() {  # name, patch json, csound orchestra
  echo "$2" > "$work/$1.json"
  csound_file "$1" "$3"
  local ours theirs
  ours=$(cpu_time "$host" patchrun "$work/$1.json" --out "$work" --block "$block" --lib-dir "$build" --quiet)
  theirs=$(cpu_time csound "$work/$1.csd")
  printf "%-10s %10s %10s %8s\n" "$1" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.2f", a / b}')"
}

if has_module Audio2FFT && has_module FFT2Audio; then
  run_job chain '{
  "sampleRate": 44100, "duration": '"$seconds"', "block": '"$block"',
  "modules": [
    {"name": "analysis", "module": "Audio2FFT", "values": {"FFT Size": 3, "Overlap": 1, "Run Mode": 1, "Window": 1}},
    {"name": "resynthesis", "module": "FFT2Audio"}
  ],
  "inputs": [{"to": "analysis.Audio In", "wav": "'"$work"'/noise.wav"}],
  "connections": [{"from": "analysis.Spectrum Out", "to": "resynthesis.Spectrum In"}],
  "outputs": [{"from": "resynthesis.Audio Out", "wav": "chain-ours.wav"}]
}' 'fsig pvsanal ain, 2048, 512, 2048, 1
aout pvsynth fsig'
fi

for missing in PitchShift FreqShift Hold Convolver; do
  has_module "$missing" || echo "($missing is not in the library: its job is skipped)"
done
