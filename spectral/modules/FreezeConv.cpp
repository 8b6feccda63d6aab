#include <algorithm>
#include <cstring>

#include "plugin_framework/dsp/module_registration.h"
#include "plugin_framework/dsp/output_tail.h"

// FreezeConv: convolves input B with a kernel recorded from input A. When the
// gate (a sample above 0) opens, input A's samples are recorded as the kernel,
// up to 1024 of them, and input B is convolved with it directly, sample by
// sample: while the gate stays open the output is
//   y(t) = sum over j = 0..1023 of kernel[j] * b(t - j),
// counting only samples since the opening, each kernel entry taking effect as
// it is recorded. While the gate is low the output is input A unchanged; the
// closing clears the kernel.
//
// The convolution runs through a ring of 1024 partial sums: each input-B
// sample adds its products with kernel taps 1..1022 to the sums due 1..1022
// samples later and assigns the tap-1023 product to the sum due 1023 samples
// later, the slot that was read (and so is spent) one sample earlier.
//
// When the last streaming input stops while the gate is open, the ring still
// holds the response to the samples of B that came in, due over the next 1023
// samples: the output is announced streaming and the module runs on the held
// inputs (the gate, held open, stays open) until the sample after those, the
// first that holds no streamed input. The output is announced not streaming
// there and holds that sample; the object may sleep. A gate that is closed,
// or closes, on the sample of the stop leaves nothing pending.
//
// Real-time contract: the kernel and the ring are fixed arrays inside the
// object; an open-gate sample costs 1023 multiply-adds, a closed one none.
namespace {

constexpr int32_t FREEZE_KERNEL_LENGTH = 1024;
constexpr int32_t RING_MASK = FREEZE_KERNEL_LENGTH - 1;

class FreezeConv final : public MpBase {
public:
    FreezeConv() {
        registerPin(0, &audioInA);
        registerPin(1, &audioInB);
        registerPin(2, &gateIn);
        registerPin(3, &audioOut);
        setProcessFunction(&FreezeConv::processSamples);
        std::memset(accumulator, 0, sizeof accumulator);
        std::memset(kernel, 0, sizeof kernel);
    }

    void onPinsChanged() override {
        // Pending: the gate is open and stays open on the sample now due.
        const bool staysOpen = gateOpen && gateIn.sampleAt(-1) > 0.0f;
        tail.inputsChanged(audioInA.streaming || audioInB.streaming || gateIn.streaming,
                           staysOpen ? FREEZE_KERNEL_LENGTH : 0, audioOut);
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        float* out = audioOut.buffer;
        const float* inA = audioInA.buffer;
        const float* inB = audioInB.buffer;
        const float* gate = gateIn.buffer;
        if (!out || !inA || !inB || !gate) return;
        out += bufferOffset;
        if (tail.holding()) {
            std::fill(out, out + sampleFrames, tail.heldValue());
            return;
        }
        inA += bufferOffset;
        inB += bufferOffset;
        gate += bufferOffset;

        for (int32_t s = 0; s < sampleFrames; ++s) {
            const float a = inA[s], b = inB[s];
            const bool high = gate[s] > 0.0f;  // NaN counts as low
            if (!gateOpen) {
                if (high) {
                    gateOpen = true;
                    kernel[0] = a;
                    out[s] = a * b;
                    ringPos = 1;
                    kernelLength = 1;
                } else {
                    out[s] = a;
                }
            } else if (!high) {
                gateOpen = false;
                std::memset(kernel, 0, sizeof kernel);
                std::memset(accumulator, 0, sizeof accumulator);
                out[s] = a;
            } else {
                if (kernelLength < FREEZE_KERNEL_LENGTH) kernel[kernelLength++] = a;
                out[s] = kernel[0] * b + accumulator[ringPos];
                ringPos = (ringPos + 1) & RING_MASK;
                spreadProducts(b);
            }
            if (tail.played(out[s], bufferOffset + s, audioOut)) {
                std::fill(out + s + 1, out + sampleFrames, out[s]);
                return;
            }
        }
    }

private:
    // Taps 1..1022 add into the ring from ringPos on, in at most two
    // contiguous runs; tap 1023 is assigned at ringPos + 1022.
    void spreadProducts(float b) {
        const int32_t taps = FREEZE_KERNEL_LENGTH - 2;
        const int32_t first = FREEZE_KERNEL_LENGTH - ringPos < taps ? FREEZE_KERNEL_LENGTH - ringPos : taps;
        float* ring = accumulator + ringPos;
        const float* k = kernel + 1;
        for (int32_t j = 0; j < first; ++j) ring[j] += k[j] * b;
        for (int32_t j = first; j < taps; ++j) accumulator[j - first] += k[j] * b;
        accumulator[(ringPos + taps) & RING_MASK] = kernel[FREEZE_KERNEL_LENGTH - 1] * b;
    }

    AudioInPin audioInA;
    AudioInPin audioInB;
    AudioInPin gateIn;
    AudioOutPin audioOut;

    float accumulator[FREEZE_KERNEL_LENGTH];  // partial output sums, due at ringPos + 0..1023
    float kernel[FREEZE_KERNEL_LENGTH];
    bool gateOpen = false;
    int32_t ringPos = 0;
    int32_t kernelLength = 0;
    OutputTail tail;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FreezeConv, W16("FreezeConv"));
