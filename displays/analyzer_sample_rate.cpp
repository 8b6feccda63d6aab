/*
 * One relaxed atomic float holds the rate; publishing drops NaN, infinities, zero and negatives,
 * so a reader sees 0 or a real rate.
 */
#include "displays/analyzer_sample_rate.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<float> sharedRate{0.0f};

}  // namespace

void publishAnalyzerSampleRate(float rate) {
    if (std::isfinite(rate) && rate > 0.0f) sharedRate.store(rate, std::memory_order_relaxed);
}

float analyzerSampleRate() { return sharedRate.load(std::memory_order_relaxed); }
