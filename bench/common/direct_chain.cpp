/*
 * Runs the two spectral objects with a host that answers their queries with fixed values (44100
 * Hz, a sleep countdown of 0) and passes frames from one object to the other. For the analysis
 * object, each delivered output is copied into a frame slot made up front and linked into an event
 * list. DirectChain creates both objects through the factory, attaches its input and output
 * buffers, and queues set-up events for the first block only. Each run() calls Audio2FFT and then
 * FFT2Audio with the frames that Audio2FFT delivered in the same block.
 */
#include "bench/common/direct_chain.h"

#include <cstring>
#include <string>

#include "plugin_framework/wire/result_codes.h"

namespace bench {

// Only the audio-host and unknown interface ids are answered, both with this object; any other id
// gets null and RC_UNSUPPORTED.
int32_t DirectHost::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (std::memcmp(&iid, &gmpi::MP_IID_AUDIO_HOST, sizeof iid) == 0 ||
        std::memcmp(&iid, &gmpi::MP_IID_UNKNOWN, sizeof iid) == 0) {
        *out = this;
        return gmpi::RC_OK;
    }
    *out = nullptr;
    return gmpi::RC_UNSUPPORTED;
}

int32_t DirectHost::deliverOutput(int32_t blockPosition, int32_t, int32_t size, const void* bytes) {
    // A delivery is dropped but still answered RC_OK when this host does not forward, when 16
    // frames are already held this block, or when its size is outside 0..kFrameBytes.
    if (!forward || frameCount_ == kMaxFrames || size < 0 || size > kFrameBytes) return gmpi::RC_OK;
    uint8_t* frame = frames_.data() + static_cast<size_t>(frameCount_) * kFrameBytes;
    std::memcpy(frame, bytes, static_cast<size_t>(size));
    gmpi::BlockEvent& e = events_[frameCount_];
    // The event is cleared so that fields from an earlier block, next above all, do not carry
    // over; the newest event's next stays null and ends the list.
    e = gmpi::BlockEvent{};
    e.sampleOffset = blockPosition;
    e.type = gmpi::EV_PIN_VALUE;
    e.pinIndex = forwardPin;
    e.size = size;
    e.bytes = frame;
    if (frameCount_ > 0) events_[frameCount_ - 1].next = &e;
    ++frameCount_;
    return gmpi::RC_OK;
}

int32_t DirectHost::loadSleepCountdown(int32_t* counter) {
    *counter = 0;
    return gmpi::RC_OK;
}

int32_t DirectHost::querySampleRate(float* out) {
    *out = 44100.0f;
    return gmpi::RC_OK;
}

// The list stays valid until the next delivery overwrites slot 0, that is, until the analysis
// object runs again.
const gmpi::BlockEvent* DirectHost::takeEvents() {
    const gmpi::BlockEvent* head = frameCount_ > 0 ? &events_[0] : nullptr;
    frameCount_ = 0;
    return head;
}

namespace {

// Returns null when the factory fails or the object lacks the plugin interface; whatever was
// created stays in *object so the destructor can release it.
gmpi::IMpPlugin2* create(const standin::FactoryLibrary& library, const char* id, DirectHost& host,
                         gmpi::IMpUnknown** object) {
    const std::u16string wideId = standin::toUtf16(id);
    if (library.factory()->createAttached(standin::wire(wideId), 0, &host, object) != gmpi::RC_OK || !*object)
        return nullptr;
    void* plugin = nullptr;
    if ((*object)->queryInterface(gmpi::MP_IID_PLUGIN2, &plugin) != gmpi::RC_OK) return nullptr;
    return static_cast<gmpi::IMpPlugin2*>(plugin);
}

// The 4-byte integer travels inline in the event, so no frame buffer is needed.
gmpi::BlockEvent intValue(int32_t pin, int32_t value) {
    gmpi::BlockEvent e{};
    e.type = gmpi::EV_PIN_VALUE;
    e.pinIndex = pin;
    e.size = 4;
    std::memcpy(e.inlineBytes, &value, 4);
    return e;
}

}  // namespace

DirectChain::DirectChain(const standin::FactoryLibrary& library, int32_t blockSize)
    : block_(blockSize), input_(static_cast<size_t>(blockSize)), output_(static_cast<size_t>(blockSize)) {
    analysisHost_.forward = true;
    analysisHost_.forwardPin = 0;  // FFT2Audio's "Spectrum In"
    analysis_ = create(library, "Audio2FFT", analysisHost_, &analysisObject_);
    synthesis_ = create(library, "FFT2Audio", synthesisHost_, &synthesisObject_);
    if (!ready()) return;
    // N = 2048 (list index 3), overlap 4 (index 1), running, window on; the
    // input streams.
    setup_ = {intValue(1, 3), intValue(2, 1), intValue(3, 1), intValue(4, 1), gmpi::BlockEvent{}};
    // The fifth event turns streaming on for input pin 0.
    setup_[4].type = gmpi::EV_STREAM_ON;
    setup_[4].pinIndex = 0;
    // The events are linked in array order; setup_ is a member, so the pointers stay valid while
    // the chain lives.
    for (size_t i = 0; i + 1 < setup_.size(); ++i) setup_[i].next = &setup_[i + 1];
    pendingSetup_ = setup_.data();
    analysis_->attachPinBuffer(0, input_.data());
    synthesis_->attachPinBuffer(1, output_.data());
}

DirectChain::~DirectChain() {
    if (synthesis_) synthesis_->release();
    if (synthesisObject_) synthesisObject_->release();
    if (analysis_) analysis_->release();
    if (analysisObject_) analysisObject_->release();
}

void DirectChain::run() {
    analysis_->runBlock(block_, pendingSetup_);
    // Cleared so that only the first block carries the set-up events.
    pendingSetup_ = nullptr;
    // The order matters: the analysis must run first so that FFT2Audio receives this block's
    // frames at their block positions.
    synthesis_->runBlock(block_, analysisHost_.takeEvents());
}

}  // namespace bench
