// The analysis/resynthesis chain Audio2FFT (N = 2048, overlap 4) ->
// FFT2Audio made by a spectral-pack library's factory and called directly
// through the objects' binary interface, with the least a host does: each
// object gets its buffers and events, and every frame Audio2FFT delivers
// reaches FFT2Audio in the same block at the same position (copied, as a
// host copies an output value, into a ring of frame buffers made up front).
// Nothing allocates after construction.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/factory/factory_library.h"
#include "plugin_framework/wire/audio_host.h"
#include "plugin_framework/wire/block_event.h"
#include "plugin_framework/wire/imp_plugin.h"
#include "spectral/core/frame_format.h"

namespace bench {

class DirectHost final : public gmpi::IAudioHost {
public:
    static constexpr int kMaxFrames = 16;  // per block: 4096-sample blocks at hop 512 send 8

    DirectHost() : frames_(static_cast<size_t>(kMaxFrames) * kFrameBytes) {}

    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return 1; }
    int32_t MP_STDCALL release() override { return 1; }  // owned by the chain
    int32_t MP_STDCALL deliverOutput(int32_t blockPosition, int32_t pinIndex, int32_t size,
                                     const void* bytes) override;
    int32_t MP_STDCALL deliverStreaming(int32_t, int32_t, int32_t) override { return 0; }
    int32_t MP_STDCALL requestSleep() override { return 0; }
    int32_t MP_STDCALL reservedSlot6() override { return 0; }
    int32_t MP_STDCALL loadSleepCountdown(int32_t* counter) override;
    int32_t MP_STDCALL querySampleRate(float* out) override;

    // The frames delivered since the last call, as a linked event list for
    // input pin `forwardPin` of the next object (null when none).
    const gmpi::BlockEvent* takeEvents();

    bool forward = false;  // this host's object sends frames on
    int32_t forwardPin = 0;

private:
    static constexpr int32_t kFrameBytes = MAX_FRAME_BINS * BYTES_PER_BIN + 8;
    std::vector<uint8_t> frames_;  // kMaxFrames frames of kFrameBytes
    std::array<gmpi::BlockEvent, kMaxFrames> events_{};
    int frameCount_ = 0;
};

class DirectChain {
public:
    // Creates both objects; ready() is false when the factory refuses.
    DirectChain(const standin::FactoryLibrary& library, int32_t blockSize);
    ~DirectChain();
    DirectChain(const DirectChain&) = delete;
    DirectChain& operator=(const DirectChain&) = delete;

    bool ready() const { return analysis_ && synthesis_; }
    std::vector<float>& input() { return input_; }
    const std::vector<float>& output() const { return output_; }
    // One block: Audio2FFT on input(), FFT2Audio into output().
    void run();

private:
    DirectHost analysisHost_;
    DirectHost synthesisHost_;
    gmpi::IMpUnknown* analysisObject_ = nullptr;
    gmpi::IMpUnknown* synthesisObject_ = nullptr;
    gmpi::IMpPlugin2* analysis_ = nullptr;
    gmpi::IMpPlugin2* synthesis_ = nullptr;
    std::array<gmpi::BlockEvent, 5> setup_{};
    const gmpi::BlockEvent* pendingSetup_ = nullptr;
    int32_t block_;
    std::vector<float> input_;
    std::vector<float> output_;
};

}  // namespace bench
