// The sample rate the analysers' DSP halves publish for their displays: one
// process-wide value, 0 until an analyser has run. The DSP objects write it,
// the displays read it once per draw, possibly on another thread; it is an
// atomic 32-bit float, so a reader sees either the old or the new value.
#pragma once

// Stores a rate; anything but a finite positive rate is ignored.
void publishAnalyzerSampleRate(float rate);
// The last rate published, or 0.
float analyzerSampleRate();
