#pragma once
// One DSP object of a spectral-pack library, driven the way the real host
// drives it: created through the factory with its own IAudioHost, every
// input pin sent its value in the first block, audio buffers attached before
// each block (with guard zones checked after it), timed events per block,
// and no more blocks while it sleeps unless an event wakes it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/guarded_buffer.h"
#include "host/core/held_outputs.h"
#include "host/factory/audio_host_stub.h"
#include "host/factory/event_list.h"
#include "host/factory/factory_library.h"
#include "host/factory/module_description.h"
#include "host/factory/pin_key.h"
#include "plugin_framework/wire/imp_plugin.h"

namespace standin {

struct DspOptions {
    float sampleRate = 44100.0f;
    int32_t sleepCountdown = 0;     // what loadSleepCountdown writes
    bool answersAudioHost = true;   // false: attachHost finds no IAudioHost
    bool pointAlways = false;       // values travel as pointed bytes even when small
    bool sendDefaults = true;       // every input pin gets its value in the first block
    int32_t maxBlockSize = 8192;
    int32_t subtype = 0;            // gmpi::REG_DSP
};

class DspInstance {
public:
    // Throws std::runtime_error when the factory does not create the object.
    DspInstance(const FactoryLibrary& library, const std::string& id, DspOptions options = {});
    DspInstance(const DspInstance&) = delete;
    DspInstance& operator=(const DspInstance&) = delete;
    ~DspInstance();

    gmpi::IMpPlugin2* plugin() const { return plugin_; }
    AudioHostStub& host() { return *host_; }
    const ModuleDescription* description() const { return description_; }
    const std::string& id() const { return id_; }
    int32_t maxBlockSize() const { return options_.maxBlockSize; }
    // The index of a pin named by index or by name (PinKey); throws
    // std::invalid_argument naming the module and the pin when there is none.
    int32_t pin(const PinKey& pin) const { return pin.resolve(description_, id_); }

    // Audio buffers: every audio pin of the description has one; others can
    // be added. The pointer stays valid for the instance's life; a block of n
    // samples uses its first n floats.
    void addAudioPin(const PinKey& pin);
    float* audio(const PinKey& pin);

    // Events queued for the next block.
    EventList& events() { return events_; }
    void setValue(const PinKey& pin, const std::vector<uint8_t>& bytes, int32_t offset = 0);
    // The same without a copy: `bytes` stay alive and unchanged until the
    // next run() returns (EventList::lend).
    void lendValue(const PinKey& pin, const std::vector<uint8_t>& bytes, int32_t offset = 0) {
        events_.lend(offset, this->pin(pin), bytes);
    }
    void setFloat(const PinKey& pin, float v, int32_t offset = 0) { events_.floatValue(offset, this->pin(pin), v); }
    void setInt(const PinKey& pin, int32_t v, int32_t offset = 0) { events_.intValue(offset, this->pin(pin), v); }
    void setBool(const PinKey& pin, bool v, int32_t offset = 0) { events_.boolValue(offset, this->pin(pin), v); }
    void setText(const PinKey& pin, const std::u16string& text, int32_t offset = 0) {
        events_.textValue(offset, this->pin(pin), text);
    }
    void setStreaming(const PinKey& pin, bool on, int32_t offset = 0) {
        events_.streaming(offset, this->pin(pin), on);
    }

    // Runs one block; returns false when the object slept through it (no
    // call was made). Records of the block are appended to host().records.
    bool run(int32_t sampleFrames);
    bool sleeping() const { return sleeping_; }
    int64_t blocksRun() const { return blocksRun_; }
    // Guard-zone damage found after any block (writes outside the block).
    int32_t guardViolations() const { return guardViolations_; }

    // Records of one kind, optionally for one pin.
    std::vector<HostRecord> records(HostRecord::Kind kind, const PinKey& pin = -1) const;

private:
    // The host's side of run() before and after the object's runBlock.
    bool prepareBlock(int32_t n);
    void finishBlock(int32_t n, size_t firstRecord);

    std::string id_;
    DspOptions options_;
    std::unique_ptr<AudioHostStub> host_;
    const ModuleDescription* description_ = nullptr;
    gmpi::IMpUnknown* object_ = nullptr;
    gmpi::IMpPlugin2* plugin_ = nullptr;
    std::map<int32_t, GuardedBuffer> audio_;
    HeldOutputs held_;
    EventList events_;
    bool firstBlock_ = true;
    bool sleeping_ = false;
    int64_t blocksRun_ = 0;
    int32_t guardViolations_ = 0;
};

}  // namespace standin
