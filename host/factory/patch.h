#pragma once
// Spectral-pack objects wired into a patch: the factory family's face of the
// host core's PatchModel (host/core/patch_model.h), each object a DspDriver.
// Objects run in the core's run order: each object runs after the objects
// that feed it, ties in the order they were added. Within a block, an output
// value becomes an EV_PIN_VALUE event at the same block position for every
// input connected to it (the host's one copy of the bytes, in the sender's
// record: see host/core/patch_model.h for the data path); an audio
// output feeds the audio inputs connected to it and its streaming
// announcements become EV_STREAM_ON/OFF events. A connection back to an
// object that already ran (a loop) arrives in the next block, at its start.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/patch_model.h"
#include "host/factory/dsp_driver.h"
#include "host/factory/dsp_instance.h"

namespace standin {

class Patch {
public:
    // Fills n samples of an external audio source.
    using AudioSource = PatchModel::AudioSource;

    explicit Patch(const FactoryLibrary& library, DspOptions options = {});

    int32_t add(const std::string& moduleId);
    // Pins by index or by name (PinKey). Throws std::invalid_argument for an
    // unknown object, an unknown pin or a pin whose direction does not fit.
    void connect(int32_t fromObject, const PinKey& outPin, int32_t toObject, const PinKey& inPin);
    // Feeds an audio input from outside; it streams from the first block on.
    void feed(int32_t object, const PinKey& inPin, AudioSource source);
    void setValue(int32_t object, const PinKey& pin, const std::vector<uint8_t>& bytes);

    // Throws std::invalid_argument when sampleFrames is outside 0 .. maxBlockSize.
    void run(int32_t sampleFrames);
    // Forgets the host records that run() has already delivered, so that a
    // long render does not keep every frame it ever sent.
    void discardDeliveredRecords();

    DspInstance& object(int32_t index) { return driver(index).instance(); }
    size_t size() const { return model_.size(); }
    float* audio(int32_t object, const PinKey& pin) { return this->object(object).audio(pin); }
    // The index of a pin of an object (see DspInstance::pin).
    int32_t pin(int32_t object, const PinKey& pin) { return this->object(object).pin(pin); }
    // The core model behind the patch (every object a DspDriver).
    PatchModel& model() { return model_; }

private:
    DspDriver& driver(int32_t index) { return static_cast<DspDriver&>(model_.module(index)); }

    const FactoryLibrary& library_;
    DspOptions options_;
    PatchModel model_;
};

}  // namespace standin
