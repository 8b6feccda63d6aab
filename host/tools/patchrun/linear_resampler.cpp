/*
 * Carries out the resampling. read() makes each output sample from the two input samples around
 * position next_ * step_. When read() reaches the window's end, have() fills the window from the
 * pull callback in kReadAhead-sample reads, first dropping the samples behind the current
 * position. A short pull marks the input ended and cuts inputLength_ and outputLength_ to what was
 * actually read, so read() stops there rather than at the header's count.
 */
#include "host/tools/patchrun/linear_resampler.h"

#include <cmath>

namespace standin {

namespace {
// Samples asked of pull_ per read; the window is reserved at twice this.
constexpr size_t kReadAhead = 4096;
}

LinearResampler::LinearResampler(double fromRate, double toRate, int64_t inputLength, Pull pull)
    : pull_(std::move(pull)), step_(fromRate / toRate), inputLength_(inputLength),
      outputLength_(outputLength(inputLength, fromRate / toRate)) {
    window_.reserve(2 * kReadAhead);
}

int64_t LinearResampler::outputLength(int64_t inputLength, double step) {
    if (inputLength <= 0) return 0;
    // Example: 5 input samples at step 2 (44100 to 22050 Hz) give floor(4 / 2) + 1 = 3 outputs, at
    // positions 0, 2 and 4, so the last output never lies past the last input sample.
    return static_cast<int64_t>(std::floor(static_cast<double>(inputLength - 1) / step)) + 1;
}

bool LinearResampler::have(int64_t index) {
    while (!ended_ && index >= windowStart_ + static_cast<int64_t>(window_.size())) {
        // Drop what lies behind the sample the next output starts from.
        const int64_t keep = static_cast<int64_t>(static_cast<double>(next_) * step_);
        if (keep > windowStart_) {
            const size_t drop = static_cast<size_t>(std::min<int64_t>(keep - windowStart_, static_cast<int64_t>(window_.size())));
            window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
            windowStart_ += static_cast<int64_t>(drop);
        }
        const size_t had = window_.size();
        window_.resize(had + kReadAhead);
        const size_t got = pull_(window_.data() + had, kReadAhead);
        window_.resize(had + got);
        // A short pull is the input's end; a shorter-than-declared input also shrinks the output
        // count.
        if (got < kReadAhead) {
            ended_ = true;
            const int64_t length = windowStart_ + static_cast<int64_t>(window_.size());
            if (length < inputLength_) {
                inputLength_ = length;
                outputLength_ = outputLength(length, step_);
            }
        }
    }
    return index < windowStart_ + static_cast<int64_t>(window_.size());
}

size_t LinearResampler::read(float* out, size_t n) {
    size_t done = 0;
    for (; done < n && next_ < outputLength_; ++done, ++next_) {
        const double pos = static_cast<double>(next_) * step_;
        const int64_t k = static_cast<int64_t>(pos);
        const double frac = pos - static_cast<double>(k);
        if (k + 1 >= windowStart_ + static_cast<int64_t>(window_.size())) {
            // Near the window's end: read on (rarely).
            if (!have(k)) break;
            if (next_ >= outputLength_) break;  // the input ended sooner than its header said
            if (k + 1 < inputLength_) have(k + 1);
        }
        const int64_t end = windowStart_ + static_cast<int64_t>(window_.size());
        const float a = window_[static_cast<size_t>(k - windowStart_)];
        // At the last input sample there is no right neighbour, so b repeats a and the output is a
        // itself.
        const float b = k + 1 < inputLength_ && k + 1 < end ? window_[static_cast<size_t>(k + 1 - windowStart_)] : a;
        out[done] = static_cast<float>(a + (b - a) * frac);
    }
    return done;
}

}  // namespace standin
