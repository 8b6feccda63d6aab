#!/usr/bin/env bash
# Instructions per second of audio (callgrind, which a loaded machine does
# not disturb) of the peak and shift jobs of bench/peers.sh, on both sides:
# `qsm-host patchrun` and Csound, each rendering generated noise through
# analysis (N = 2048, overlap 4, Hann) -> module -> resynthesis. Each count
# is the difference of a 4 s and an 8 s render (start-up cancels), divided by
# 4; "module" is the job less the bare chain of its own side.
#
#   bench/peer_instructions.sh
# Environment: QSM_BUILD (default build/native), ONLY (a regular expression
# over the job names). Needs valgrind and csound; prints
# "job ours csound ours-module csound-module module-ratio whole-ratio" lines
# after a header; bench/compare.sh reads them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QSM_BUILD:-build/native}
host="$build/host/tools/qsm-host"
[ -x "$host" ] || { echo "peer_instructions.sh: build the native preset first ($host)" >&2; exit 1; }
command -v csound >/dev/null || { echo "peer_instructions.sh: csound is missing (bench/peers.sh installs it)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "peer_instructions.sh: valgrind is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

ours_patch() {  # seconds, module json ("" for the bare chain)
  local modules='{"name": "analysis", "module": "Audio2FFT", "values": {"FFT Size": 3, "Overlap": 1, "Run Mode": 1, "Window": 1}}, {"name": "resynthesis", "module": "FFT2Audio"}'
  local wires='{"from": "analysis.Spectrum Out", "to": "resynthesis.Spectrum In"}'
  if [ -n "$2" ]; then
    modules="$modules, $2"
    wires='{"from": "analysis.Spectrum Out", "to": "m.Spectrum In"}, {"from": "m.Spectrum Out", "to": "resynthesis.Spectrum In"}'
  fi
  cat <<JSON
{"sampleRate": 44100, "duration": $1, "block": 512, "modules": [$modules],
 "inputs": [{"to": "analysis.0", "signal": {"type": "noise", "seed": 1, "amplitude": 0.5}}],
 "connections": [$wires], "outputs": [{"from": "resynthesis.1", "wav": "out.wav"}]}
JSON
}

csound_file() {  # seconds, orchestra lines between the analysis and "aout pvsynth fs"
  cat <<CSD
<CsoundSynthesizer>
<CsOptions>
-d -m0 -W -f -o $work/csound.wav
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = 512
nchnls = 1
0dbfs = 1
instr 1
ain noise 0.5, 0
fsig pvsanal ain, 2048, 512, 2048, 1
$2
aout pvsynth fs
out aout
endin
</CsInstruments>
<CsScore>
i 1 0 $1
</CsScore>
</CsoundSynthesizer>
CSD
}

per_second_ours() {  # module json
  ours_patch 4 "$1" >"$work/a.json"
  ours_patch 8 "$1" >"$work/b.json"
  local a b
  a=$(instructions "$host" patchrun "$work/a.json" --out "$work" --lib-dir "$build" --quiet)
  b=$(instructions "$host" patchrun "$work/b.json" --out "$work" --lib-dir "$build" --quiet)
  echo $(((b - a) / 4))
}
per_second_csound() {  # orchestra lines
  csound_file 4 "$1" >"$work/a.csd"
  csound_file 8 "$1" >"$work/b.csd"
  local a b
  a=$(instructions csound "$work/a.csd")
  b=$(instructions csound "$work/b.csd")
  echo $(((b - a) / 4))
}

printf "%-8s %12s %12s %12s %12s %7s %7s   (instructions per second of 44.1 kHz audio)\n" \
  job ours csound ours-module csd-module module whole
chain_ours=$(per_second_ours "")
chain_csound=$(per_second_csound "fs = fsig")
printf "%-8s %12s %12s %12s %12s %7s %7s\n" chain "$chain_ours" "$chain_csound" - - - \
  "$(awk -v a="$chain_ours" -v b="$chain_csound" 'BEGIN{printf "%.2f", a / b}')"

while IFS='|' read -r name module orchestra; do
  [[ "$name" =~ ${ONLY:-.} ]] || continue
  ours=$(per_second_ours "$module")
  theirs=$(per_second_csound "${orchestra//;/$'\n'}")
  printf "%-8s %12s %12s %12s %12s %7s %7s\n" "$name" "$ours" "$theirs" $((ours - chain_ours)) $((theirs - chain_csound)) \
    "$(awk -v a=$((ours - chain_ours)) -v b=$((theirs - chain_csound)) 'BEGIN{if (b > 0) printf "%.1f", a / b; else printf "-"}')" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.2f", a / b}')"
done <<'JOBS'
pitch0|{"name": "m", "module": "PitchShift", "values": {"Pitch": 0.0585, "Algorithm": 0}}|fs pvscale fsig, 1.5
pitch1|{"name": "m", "module": "PitchShift", "values": {"Pitch": 0.0585, "Algorithm": 1}}|fs pvscale fsig, 1.5
freq1|{"name": "m", "module": "FreqShift", "values": {"Shift": 10, "Shift Mode": 1}}|fs pvshift fsig, 100, 0
hold1|{"name": "m", "module": "Hold", "values": {"Mode": 1, "Wait Frames": 86, "Trigger": true}}|kfreeze = timeinsts() >= 1 ? 1 : 0;fs pvsfreeze fsig, kfreeze, kfreeze
JOBS
