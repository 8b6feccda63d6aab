#!/usr/bin/env bash
# Runs the same jobs through `qsm-host patchrun` (the built libraries) and
# through Csound, a peer that users pick for the same work, and prints the
# CPU-time ratios (ours / Csound; lower is better) with both sides' peak
# memory. Each run is the whole process, start-up included, pinned to one
# core; the fastest of several runs counts (other processes on a shared
# machine only ever add time). Every job checks that both sides wrote a
# non-silent WAV.
#
#   bench/peers.sh [--long] [seconds of audio, default 60]
# --long adds the growth rows: the chain over 60 s, 600 s and 3600 s WAVs
# (about 0.6 GB of temporary files and several minutes).
# Environment: CORE (default 1), RUNS (default 3), BLOCK (default 512: the
# patch's block and Csound's ksmps), QSM_BUILD (default build/native), ONLY
# (a regular expression: only the jobs whose name it matches).
#
# Jobs (each only when its module is in the built libraries), WAV in and WAV
# out on both sides unless said otherwise; fsig = pvsanal 2048/512/2048 hann:
#   chain          Audio2FFT N=2048 overlap 4 Hann -> FFT2Audio  vs  fsig -> pvsynth
#   chain-gen      the same with generated noise on both sides (no input file)
#   copy           WAV -> WAV through a pass-through wave modifier  vs  aout = ain
#   pitch0/1       PitchShift a fifth up, algorithm 0/1        vs  pvscale 1.5
#   freq0/1/2      FreqShift by 100 Hz, mode 0/1/2             vs  pvshift 100
#   hold0/1        Hold from 1 s (86 frames), mode 0/1         vs  pvsfreeze from 1 s
#   conv1024/4096  Convolver, 1 s impulse, N = 1024/4096       vs  ftconv and pconvolve (partition N/2)
#   spflt          SpFlt, 1024 taps                            vs  pvsmaska and dconv (1024 taps)
#   hallow5        hallow5 reverb                              vs  reverbsc and freeverb
#   zelk7          zelk7 (seven oscillators, no input)         vs  seven oscili
#   tesk           TeskQuadOscillator pulse (no input)         vs  vco2 pulse
#
# Csound is Debian's package; this script installs it when it is missing
# (as root), never the build or the tests. Prints one line per row,
# "job peer ours csound ratio ours-MB csound-MB", after a header;
# bench/compare.sh reads them.
set -euo pipefail
cd "$(dirname "$0")/.."
long=0
if [ "${1:-}" = "--long" ]; then
  long=1
  shift
fi
seconds=${1:-60}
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
noise_wav() {  # file, seconds
  sox -q -n -r 44100 -c 1 -b 32 -e floating-point "$1" synth "$2" whitenoise vol 0.5
}
noise_wav "$work/noise.wav" "$seconds"
# A 1 s impulse response: noise decaying to silence.
sox -q -n -r 44100 -c 1 -b 32 -e floating-point "$work/impulse.wav" synth 1 whitenoise vol 0.3 fade q 0 1 1

# The module listing is read once into a variable: a pipe into `grep -q`
# would close early and kill the listing with SIGPIPE under pipefail.
listing=$("$host" list "$lib" 2>/dev/null || true)
has_module() { [[ $'\n'"$listing"$'\n' == *$'\n'"$1"$'\n'* ]]; }
classic_lib() { find "$build/classic" -name "$1.so" -print -quit 2>/dev/null; }
has_classic() { [ -n "$(classic_lib "$1")" ]; }
lib_dirs=(--lib-dir "$build")
while IFS= read -r dir; do lib_dirs+=(--lib-dir "$dir"); done < <(find "$build/classic" -name '*.so' -printf '%h\n' 2>/dev/null | sort -u)

# CPU seconds (user + system) of the fastest of $runs runs of a command, and
# the peak resident memory of that run in MB: "seconds megabytes".
measure() {
  local best="" mem="" t m
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f "%U %S %M" taskset -c "$core" "$@" >/dev/null 2>"$work/stderr" ||
      { echo "peers.sh: failed: $*" >&2; tail -3 "$work/stderr" >&2; return 1; }
    t=$(tail -1 "$work/time" | awk '{printf "%.3f", $1 + $2}')
    m=$(tail -1 "$work/time" | awk '{printf "%.0f", $3 / 1024}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then
      best=$t
      mem=$m
    fi
  done
  echo "$best $mem"
}

# True when a WAV file exists and its RMS level is above -100 dBFS.
audible() {
  [ -s "$1" ] || return 1
  local rms
  rms=$(sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
  [ -n "$rms" ] && awk -v r="$rms" 'BEGIN{exit !(r > 1e-5)}'
}

csound_file() {  # file, seconds, orchestra body (ending in "out aout")
  cat > "$1" <<CSD
<CsoundSynthesizer>
<CsOptions>
-d -m0 -W -f -o ${1%.csd}.wav
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = $block
nchnls = 1
0dbfs = 1
$3
endin
</CsInstruments>
<CsScore>
i 1 0 $2
</CsScore>
</CsoundSynthesizer>
CSD
}

printf "%-10s %-10s %9s %9s %7s %8s %8s   (CPU s for %s s of 44.1 kHz audio, fastest of %s, core %s)\n" \
  job peer ours csound ratio ours-MB csd-MB "$seconds" "$runs" "$core"

# Our side is run once per job, Csound once per peer; failures or silence
# print a line in parentheses and the script goes on.
declare -A ours_time ours_mem
run_ours() {  # job, patch json
  [[ "$1" =~ ${ONLY:-.} ]] || return 1
  local dir="$work/$1"
  mkdir -p "$dir"
  echo "$2" > "$dir/patch.json"
  local r
  r=$(measure "$host" patchrun "$dir/patch.json" --out "$dir" --block "$block" "${lib_dirs[@]}" --quiet) ||
    { echo "($1: qsm-host failed)"; return 1; }
  audible "$dir/ours.wav" || { echo "($1: our output is silent or missing)"; return 1; }
  ours_time[$1]=${r% *}
  ours_mem[$1]=${r#* }
}
run_peer() {  # job, peer label, seconds, csound orchestra body
  local csd="$work/$1/$2.csd"
  csound_file "$csd" "$3" "instr 1
$4"
  local r
  r=$(measure csound "$csd") || { echo "($1: csound $2 failed)"; return 0; }
  audible "${csd%.csd}.wav" || { echo "($1: csound $2 output is silent or missing)"; return 0; }
  local t=${r% *} m=${r#* }
  printf "%-10s %-10s %9s %9s %7s %8s %8s\n" "$1" "$2" "${ours_time[$1]}" "$t" \
    "$(awk -v a="${ours_time[$1]}" -v b="$t" 'BEGIN{if (b > 0) printf "%.2f", a / b; else printf "-"}')" "${ours_mem[$1]}" "$m"
}

# A patch: WAV or generated input into a chain of modules, the last one's
# output written as ours.wav. Arguments: duration, input json ("to" filled
# in), modules json, connections json, output pin.
patch() {
  cat <<JSON
{
  "sampleRate": 44100, "duration": $1, "block": $block,
  "modules": [$3],
  "inputs": [$2],
  "connections": [$4],
  "outputs": [{"from": "$5", "wav": "ours.wav"}]
}
JSON
}
wav_in() { echo "{\"to\": \"$1\", \"wav\": \"${2:-$work/noise.wav}\"}"; }
ANALYSIS='{"name": "analysis", "module": "Audio2FFT", "values": {"FFT Size": 3, "Overlap": 1, "Run Mode": 1, "Window": 1}}'
RESYNTH='{"name": "resynthesis", "module": "FFT2Audio"}'
FSIG='ain diskin2 "'"$work"'/noise.wav", 1
fsig pvsanal ain, 2048, 512, 2048, 1'

# A module between analysis and resynthesis: job, module json (named "m").
spectral_job() {
  run_ours "$1" "$(patch "$seconds" "$(wav_in analysis.0)" "$ANALYSIS, $2, $RESYNTH" \
    '{"from": "analysis.Spectrum Out", "to": "m.Spectrum In"}, {"from": "m.Spectrum Out", "to": "resynthesis.Spectrum In"}' \
    resynthesis.1)"
}

if has_module Audio2FFT && has_module FFT2Audio; then
  if run_ours chain "$(patch "$seconds" "$(wav_in analysis.0)" "$ANALYSIS, $RESYNTH" \
      '{"from": "analysis.Spectrum Out", "to": "resynthesis.Spectrum In"}' resynthesis.1)"; then
    run_peer chain pvsynth "$seconds" "$FSIG
aout pvsynth fsig
out aout"
  fi
  if run_ours chain-gen "$(patch "$seconds" '{"to": "analysis.0", "signal": {"type": "noise", "seed": 1, "amplitude": 0.5}}' \
      "$ANALYSIS, $RESYNTH" '{"from": "analysis.Spectrum Out", "to": "resynthesis.Spectrum In"}' resynthesis.1)"; then
    run_peer chain-gen pvsynth "$seconds" 'ain noise 0.5, 0
fsig pvsanal ain, 2048, 512, 2048, 1
aout pvsynth fsig
out aout'
  fi
fi

if has_classic Plim-wavemodifier; then
  # Thresholds at full scale and unity level: the samples pass unchanged.
  if run_ours copy "$(patch "$seconds" "$(wav_in copy.Input)" \
      '{"name": "copy", "library": "Plim-wavemodifier", "values": {"hithresh": 10, "lothresh": -10, "hithresh2": 10, "lothresh2": -10, "level": 10}}' \
      '' copy.Output)"; then
    run_peer copy none "$seconds" 'ain diskin2 "'"$work"'/noise.wav", 1
aout = ain
out aout'
  fi
fi

if has_module PitchShift; then
  for a in 0 1; do
    # 0.0585 x 10 = 0.585 octaves: a ratio of 1.5.
    spectral_job "pitch$a" '{"name": "m", "module": "PitchShift", "values": {"Pitch": 0.0585, "Algorithm": '"$a"'}}' &&
      run_peer "pitch$a" pvscale "$seconds" "$FSIG
fs pvscale fsig, 1.5
aout pvsynth fs
out aout"
  done
fi

if has_module FreqShift; then
  for m in 0 1 2; do
    # The shift pin reads Hz / 10.
    spectral_job "freq$m" '{"name": "m", "module": "FreqShift", "values": {"Shift": 10, "Shift Mode": '"$m"'}}' &&
      run_peer "freq$m" pvshift "$seconds" "$FSIG
fs pvshift fsig, 100, 0
aout pvsynth fs
out aout"
  done
fi

if has_module Hold; then
  for m in 0 1; do
    # 86 frames of 512 samples: held from 1 s on.
    spectral_job "hold$m" '{"name": "m", "module": "Hold", "values": {"Mode": '"$m"', "Wait Frames": 86, "Trigger": true}}' &&
      run_peer "hold$m" pvsfreeze "$seconds" "$FSIG
kfreeze = timeinsts() >= 1 ? 1 : 0
fs pvsfreeze fsig, kfreeze, kfreeze
aout pvsynth fs
out aout"
  done
fi

if has_module Convolver; then
  for n in 1024 4096; do
    index=$([ "$n" = 1024 ] && echo 2 || echo 4)
    h=$((n / 2))
    run_ours "conv$n" "$(patch "$seconds" "$(wav_in conv.0), {\"to\": \"conv.Impulse In\", \"wav\": \"$work/impulse.wav\"}" \
        '{"name": "conv", "module": "Convolver", "values": {"FFT Size": '"$index"', "Gain": 10}}' '' conv.5)" || continue
    run_peer "conv$n" ftconv "$seconds" 'gir ftgen 0, 0, 0, 1, "'"$work"'/impulse.wav", 0, 0, 1
ain diskin2 "'"$work"'/noise.wav", 1
aout ftconv ain, gir, '"$h"'
out aout'
    run_peer "conv$n" pconvolve "$seconds" 'ain diskin2 "'"$work"'/noise.wav", 1
aout pconvolve ain, "'"$work"'/impulse.wav", '"$h"'
out aout'
  done
fi

if has_module SpFlt; then
  # Kernel Length 4: 1024 taps; the default curve is flat unity.
  if run_ours spflt "$(patch "$seconds" "$(wav_in f.0)" '{"name": "f", "module": "SpFlt", "values": {"Kernel Length": 4}}' '' f.5)"; then
    run_peer spflt pvsmaska "$seconds" "gimask ftgen 0, 0, 2048, 7, 1, 2048, 0.5
$FSIG
fs pvsmaska fsig, gimask, 1
aout pvsynth fs
out aout"
    run_peer spflt dconv "$seconds" 'gifir ftgen 0, 0, 1024, 7, 0.01, 1024, 0
ain diskin2 "'"$work"'/noise.wav", 1
aout dconv ain, 1024, gifir
out aout'
  fi
fi

if has_classic hallow5; then
  if run_ours hallow5 "$(patch "$seconds" "$(wav_in reverb.0), $(wav_in reverb.1)" \
      '{"name": "reverb", "library": "hallow5"}' '' reverb.6)"; then
    run_peer hallow5 reverbsc "$seconds" 'ain diskin2 "'"$work"'/noise.wav", 1
al, ar reverbsc ain, ain, 0.85, 10000
aout = al
out aout'
    run_peer hallow5 freeverb "$seconds" 'ain diskin2 "'"$work"'/noise.wav", 1
al, ar freeverb ain, ain, 0.8, 0.5
aout = al
out aout'
  fi
fi

if has_classic zelk7; then
  if run_ours zelk7 "$(patch "$seconds" '' '{"name": "z", "library": "zelk7"}' '' z.8)"; then
    run_peer zelk7 oscili "$seconds" 'a1 oscili 0.1, 110
a2 oscili 0.1, 165
a3 oscili 0.1, 220
a4 oscili 0.1, 275
a5 oscili 0.1, 330
a6 oscili 0.1, 385
a7 oscili 0.1, 440
aout = a1 + a2 + a3 + a4 + a5 + a6 + a7
out aout'
  fi
fi

if has_classic TeskQuadOscillator; then
  if run_ours tesk "$(patch "$seconds" '' '{"name": "o", "library": "TeskQuadOscillator", "values": {"Active": 10}}' '' o.17)"; then
    run_peer tesk vco2 "$seconds" 'aout vco2 0.5, 440, 2, 0.5
out aout'
  fi
fi

for missing in Audio2FFT PitchShift FreqShift Hold Convolver SpFlt; do
  has_module "$missing" || echo "($missing is not in the library: its jobs are skipped)"
done
for missing in Plim-wavemodifier hallow5 zelk7 TeskQuadOscillator; do
  has_classic "$missing" || echo "($missing is not built: its job is skipped)"
done

if [ "$long" = 1 ] && has_module Audio2FFT && has_module FFT2Audio; then
  echo "growth: the chain over longer WAVs"
  for s in 60 600 3600; do
    noise_wav "$work/long.wav" "$s"
    if run_ours "chain-$s" "$(patch "$s" "$(wav_in analysis.0 "$work/long.wav")" "$ANALYSIS, $RESYNTH" \
        '{"from": "analysis.Spectrum Out", "to": "resynthesis.Spectrum In"}' resynthesis.1)"; then
      run_peer "chain-$s" pvsynth "$s" 'ain diskin2 "'"$work"'/long.wav", 1
fsig pvsanal ain, 2048, 512, 2048, 1
aout pvsynth fsig
out aout'
    fi
    rm -f "$work/long.wav" "$work/chain-$s"/*.wav
  done
fi
