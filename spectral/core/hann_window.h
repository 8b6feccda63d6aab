// The Hann windows of the spectral chain's two ends. Both are symmetric over
// N - 1 intervals and are built from c = cos(2*pi*i/(N-1) - pi):
//   analysis (Audio2FFT):  1 + c, peak 2, mean about 1, so that a windowed
//                          sinusoid keeps its amplitude in its bin;
//   synthesis (FFT2Audio): (1 + c) / (overlap * (1 + c*c)), so that the two
//                          windows' product summed over the `overlap` frames
//                          that meet at a sample is close to 1.
//
// Real-time contract: the window vector is resized to N (allocating only when
// N grows past its capacity); callers rebuild it only on a size or overlap
// change.
#pragma once

#include <vector>

// Resizes `window` to n (n >= 2) and fills it with the analysis window.
void buildAnalysisWindow(std::vector<float>& window, int n);
// Resizes `window` to n (n >= 2) and fills it with the synthesis window for
// `overlap` frames per N samples.
void buildSynthesisWindow(std::vector<float>& window, int n, int overlap);
