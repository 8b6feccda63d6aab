#pragma once
// Linear-interpolation resampling of a stream: output sample i lies at input
// position i * fromRate / toRate, between the two input samples around it
// (the last input sample repeats past the end). For an input of N samples it
// gives floor((N - 1) * toRate / fromRate) + 1 samples, whatever the sizes
// in which it is read and fed; it holds only the input samples still ahead.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace standin {

class LinearResampler {
public:
    // Reads up to n input samples into out; fewer only at the end.
    using Pull = std::function<size_t(float* out, size_t n)>;

    // inputLength: the most input samples there are (a file's header); the
    // input may end sooner.
    LinearResampler(double fromRate, double toRate, int64_t inputLength, Pull pull);

    // Up to n next output samples; fewer only at the end.
    size_t read(float* out, size_t n);

private:
    static int64_t outputLength(int64_t inputLength, double step);
    // Whether input sample `index` is in the window (reading as needed);
    // false once the input has ended before it.
    bool have(int64_t index);

    Pull pull_;
    double step_;
    int64_t inputLength_;
    int64_t outputLength_;
    int64_t next_ = 0;             // the next output sample
    int64_t windowStart_ = 0;      // input index of window_[0]
    std::vector<float> window_;    // input samples still needed
    bool ended_ = false;
};

}  // namespace standin
