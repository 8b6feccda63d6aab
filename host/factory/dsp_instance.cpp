/*
 * Drives one DSP object for its whole life. The constructor creates the object through the factory
 * with the stub host and takes its IMpPlugin2 interface. Each run() is split into prepareBlock,
 * the object's runBlock and finishBlock, with the host's parts marked as host-side for the
 * allocation probe. prepareBlock sends defaults before the first block, starts outputs from their
 * held samples, skips a sleeping block with no events, and attaches and arms buffers. finishBlock
 * checks the guard zones, clears the events, puts the object to sleep on a sleep request of that
 * block, and remembers output samples.
 */
#include "host/factory/dsp_instance.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host/core/allocation_probe.h"
#include "host/core/quoted_text.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {


DspInstance::DspInstance(const FactoryLibrary& library, const std::string& id, DspOptions options)
    : id_(id), options_(options), host_(std::make_unique<AudioHostStub>()) {
    host_->sampleRate = options.sampleRate;
    host_->sleepCountdownValue = options.sleepCountdown;
    host_->answersAudioHost = options.answersAudioHost;
    events_.pointAlways = options.pointAlways;
    description_ = findModuleDescription(id, options.subtype);

    const std::u16string wideId = toUtf16(id);
    // The id is passed as UTF-16; a nonzero result or a null object throws, with the result code
    // in the message.
    const int32_t rc = library.factory()->createAttached(wire(wideId), options.subtype, host_.get(), &object_);
    if (rc != gmpi::RC_OK || !object_)
        throw std::runtime_error("the library does not create module " + quoted(id) + " (result " +
                                 std::to_string(rc) + ")");
    void* plugin = nullptr;
    if (object_->queryInterface(gmpi::MP_IID_PLUGIN2, &plugin) != gmpi::RC_OK || !plugin) {
        // The created object is released before throwing, because a constructor that throws never
        // reaches the destructor.
        object_->release();
        object_ = nullptr;
        throw std::runtime_error("module " + quoted(id) + " is not a DSP object");
    }
    plugin_ = static_cast<gmpi::IMpPlugin2*>(plugin);

    // Described audio pins get buffers now, so audio() returns a pointer before the first run.
    if (description_)
        for (auto& pin : description_->pins)
            if (pin.datatype == gmpi::DT_FSAMPLE) addAudioPin(pin.index);
}

DspInstance::~DspInstance() {
    // Each pointer holds one reference, one from creation and one from queryInterface, and each is
    // released once.
    if (plugin_) plugin_->release();
    if (object_) object_->release();
}

void DspInstance::addAudioPin(const PinKey& ref) {
    const int32_t pin = this->pin(ref);
    // Adding a pin that already has a buffer changes nothing, so its samples are kept.
    if (audio_.count(pin)) return;
    GuardedBuffer& b = audio_[pin];
    // The buffer holds maxBlockSize zeros; an input with a default text is then filled with its
    // default number, so an unconnected input reads it in every sample.
    b.assign(options_.maxBlockSize, 0.0f);
    if (description_)
        if (const PinDescription* d = description_->pin(pin))
            if (d->direction == gmpi::DR_INPUT && !d->defaultValue.empty()) {
                const float v = static_cast<float>(defaultNumber(*d));
                std::fill(b.samples(), b.samples() + options_.maxBlockSize, v);
            }
}

float* DspInstance::audio(const PinKey& pin) {
    auto found = audio_.find(this->pin(pin));
    return found == audio_.end() ? nullptr : found->second.samples();
}

void DspInstance::setValue(const PinKey& pin, const std::vector<uint8_t>& bytes, int32_t offset) {
    events_.value(offset, this->pin(pin), bytes);
}

bool DspInstance::run(int32_t n) {
    // n = 0 is accepted and runs an empty block.
    if (n < 0 || n > options_.maxBlockSize) throw std::invalid_argument("block size out of range");
    const gmpi::BlockEvent* events = nullptr;
    size_t before = 0;
    {
        // The host's own work around the call is not the module's allocation.
        allocation_probe::HostSide hostSide;
        // A slept block returns before the events are linked; it sleeps only when none are queued,
        // so no event is dropped.
        if (!prepareBlock(n)) return false;
        // The record count before the call marks where this block's records begin, for
        // finishBlock's sleep scan.
        before = host_->records.size();
        events = events_.link();
    }
    plugin_->runBlock(n, events);
    allocation_probe::HostSide hostSide;
    finishBlock(n, before);
    return true;
}

bool DspInstance::prepareBlock(int32_t n) {
    host_->currentBlock = blocksRun_;

    if (firstBlock_ && options_.sendDefaults && description_) {
        // Defaults go first, at offset 0, in pin order, before anything the
        // caller queued for the first block.
        EventList queued;
        // Swapping moves the caller's queue aside so the defaults are queued first; the two flags
        // are copied back because the swap gave events_ a fresh list's settings.
        std::swap(queued, events_);
        events_.pointAlways = queued.pointAlways;
        events_.sortByTime = queued.sortByTime;
        for (auto& pin : description_->pins)
            if (pin.direction == gmpi::DR_INPUT && pin.datatype != gmpi::DT_FSAMPLE)
                events_.value(0, pin.index, encodePinValue(pin.datatype, pin.defaultValue));
        const gmpi::BlockEvent* e = queued.link();
        // The caller's events are queued again after the defaults, each with its own offset, type
        // and pin.
        for (; e; e = e->next) events_.add(e->sampleOffset, e->type, e->pinIndex, e->valueBytes(), e->readableSize());
    }
    // The flag clears even when no defaults are sent, so a later block never sends them.
    firstBlock_ = false;

    // Every output starts the block holding its last sample: what an object
    // does not process (asleep, or after it asked to sleep within the block)
    // stays at the value it last produced instead of repeating older audio.
    for (auto& entry : audio_) held_.fill(entry.first, entry.second.samples(), 0, n);
    // Any queued event wakes a sleeping object; a skipped block still counts in blocksRun_, so
    // currentBlock stays in step with blocks.
    if (sleeping_ && events_.empty()) {
        ++blocksRun_;  // asleep: the object is not called
        return false;
    }
    sleeping_ = false;

    // Buffers are attached before every block, not once, and then armed for n samples so
    // finishBlock's check can find writes beyond the block.
    for (auto& entry : audio_) plugin_->attachPinBuffer(entry.first, entry.second.samples());
    for (auto& entry : audio_) entry.second.arm(n);
    return true;
}

void DspInstance::finishBlock(int32_t n, size_t firstRecord) {
    // The samples past the block get back what they held (an unconnected
    // input's default, for a later and longer block).
    for (auto& entry : audio_) guardViolations_ += entry.second.check(n);
    events_.clear();

    // Only records from this block's start count, so an old sleep request cannot put the object
    // back to sleep after an event woke it.
    for (size_t i = firstRecord; i < host_->records.size(); ++i)
        if (host_->records[i].kind == HostRecord::SleepRequest) sleeping_ = true;
    // Only the description's audio outputs are remembered; pins added through addAudioPin alone
    // are not held.
    if (description_)
        for (auto& pin : description_->pins)
            if (pin.direction == gmpi::DR_OUT && pin.datatype == gmpi::DT_FSAMPLE)
                held_.remember(pin.index, audio(pin.index), n);
    ++blocksRun_;
}

std::vector<HostRecord> DspInstance::records(HostRecord::Kind kind, const PinKey& ref) const {
    const int32_t pin = this->pin(ref);
    // When the resolved index is negative, the record of every pin is kept.
    return host_->records.select([&](const HostRecord& r) { return r.kind == kind && (pin < 0 || r.pinIndex == pin); });
}

}  // namespace standin
