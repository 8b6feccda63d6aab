#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// ProfileSubtract: removes a stored magnitude profile (a noise print, say)
// from every incoming frame while keeping each bin's phase. The profile is
// the bin magnitudes of the last frame on the profile input; each bin of a
// signal frame loses amount * profile from its magnitude, down to zero.
// The profile is taken by magnitude for every bin, so a bin whose only
// component is a negative real part is removed like any other rather than
// doubled.
//
// Both inputs take only frames of an exact whole number of bins that pass the
// frame-size check. A signal frame whose bin count differs from the
// profile's, or that arrives before any profile, passes unchanged.
//
// Real-time contract: the profile and the output are fixed inside the
// object; nothing allocates except the output blob taking a new byte count.
namespace {

class ProfileSubtract final : public MpBase {
public:
    ProfileSubtract() {
        registerPin(0, &spectrumIn);
        registerPin(1, &profileIn);
        registerPin(2, &amountPercent);
        registerPin(3, &spectrumOut);
        std::fill(std::begin(profile), std::end(profile), 0.0f);
        std::fill(std::begin(buffer), std::end(buffer), 0.0f);
    }

    void onPinsChanged() override {
        if (amountPercent.updated) {
            // Negative amounts (and NaN) remove nothing.
            const float a = amountPercent.value * 0.01f;
            amount = a > 0.0f ? a : 0.0f;
        }
        if (profileIn.updated) {
            const SpectrumFrameView in = viewExactFrame(profileIn);
            if (in.isValid()) {
                profileBins = in.bins();
                for (int i = 0; i < profileBins; ++i) profile[i] = std::hypot(in.re(i), in.im(i));
            }
        }
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView in = viewExactFrame(spectrumIn);
        if (!in.isValid()) return;

        const int bins = in.bins();
        in.copyBinsTo(buffer);
        if (bins == profileBins && amount > 0.0f) {
            for (int i = 0; i < bins; ++i) {
                float* bin = buffer + 2 * i;
                const float m = std::hypot(bin[0], bin[1]);
                if (!(m > 0.0f)) continue;
                const float g = m - profile[i] * amount;
                // Removing more than the bin holds leaves silence (as does a
                // removal that is not a number).
                const float gain = g > 0.0f ? g / m : 0.0f;
                bin[0] *= gain;
                bin[1] *= gain;
            }
        }
        sendFrame(spectrumOut, buffer, size);
    }

private:
    BlobInPin spectrumIn;
    BlobInPin profileIn;
    FloatInPin amountPercent;
    BlobOutPin spectrumOut;
    float profile[MAX_FRAME_BINS];
    float buffer[FRAME_BUFFER_FLOATS];
    int32_t profileBins = 0;  // 0: no profile yet
    float amount = 1.0f;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(ProfileSubtract, W16("ProfileSubtract"));
