#!/usr/bin/env bash
# The demo: a generated chirp through Audio2FFT -> FFT2Audio, split into its
# low and high parts by a spectral filter (FiltSplit), pitch-shifted up a
# fifth (PitchShift), frequency-shifted up 300 Hz (FreqShift) and convolved
# with an impulse of four echoes (Convolver), then the resynthesised chirp
# through the classic wave modifier; a spectral freeze (Hold), a spectral
# reverb (SReverb) and a pitch detector (PitchDet); and the analysers'
# displays of a two-tone signal and of the chirp, drawn into PNG files
# (spectrum and phase of each). Writes out/demo/*.wav and out/demo/*.png
# with the native build's qsm-host (QSM_HOST overrides the program,
# QSM_DEMO_OUT the folder).
set -euo pipefail
cd "$(dirname "$0")/.."
host="${QSM_HOST:-build/native/host/tools/qsm-host}"
out="${QSM_DEMO_OUT:-out/demo}"
if [ ! -x "$host" ]; then
  echo "demo: $host not found (build the native preset first)" >&2
  exit 1
fi
"$host" patchrun examples/chirp_resynth.json --out "$out"
"$host" patchrun examples/chirp_spectral_lowpass.json --out "$out"
"$host" patchrun examples/chirp_pitch_shift.json --out "$out"
"$host" patchrun examples/chirp_freq_shift.json --out "$out"
# A spectral freeze of two chirps, a spectral reverb on clicks and a chirp,
# and the detected pitch of a chirp (0.1 x volts per octave) as a WAV.
"$host" patchrun examples/hold_freeze.json --out "$out"
"$host" patchrun examples/spectral_reverb.json --out "$out"
"$host" patchrun examples/pitch_detection.json --out "$out"
"$host" patchrun examples/chirp_convolver.json --out "$out"
# The fold patch reads chirp_resynth.wav from its own folder: it runs from a
# copy placed beside the rendered chirp.
mkdir -p "$out"
cp examples/wavemodifier_fold.json "$out/"
"$host" patchrun "$out/wavemodifier_fold.json" --out "$out"
# The analysers: spectrum and phase displays of a two-tone signal (440 Hz at
# -6 dB, 3 kHz at -26 dB) and of a chirp, drawn by the stand-in GUI host's
# rasteriser.
"$host" patchrun examples/analysers.json --out "$out"
