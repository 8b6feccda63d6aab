/*
 * Runs one module made by a classic library and answers its calls into the host. start creates the
 * module, reads its pins, sends sample rate, block size and startup, then queues initial pin
 * statuses. runBlock delivers queued events in time order and calls process between them. The
 * static callback finds the host by the record's host_tag and passes the call to answer. answer
 * may queue events, set sleeping_ or replace the process pointer.
 */
#include "host/opcode/module_host.h"

#include "classic_sdk/se_math.h"
#include "host/core/allocation_probe.h"
#include "host/core/quoted_text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace standin {

namespace {

// Live module hosts by the host tag given to makeModule; the callback finds
// its host through the record's host_tag.
std::map<int, ModuleHost*>& liveHosts() {
    // Each host adds itself in its constructor and removes itself in its destructor, so a tag
    // found here names a living host.
    static std::map<int, ModuleHost*> hosts;
    return hosts;
}
int nextTag = 1;

std::intptr_t hostCallback(SEModuleRecord* record, int opcode, int index, int number, void* pointer,
                           float real) {
    // A call with no record, or from a module whose host is gone, is answered with 0.
    if (record == nullptr) return 0;
    // What the host does for a module's call (logging it, queueing what the
    // module posts) is the host's own work, not the module's allocation.
    allocation_probe::HostSide hostSide;
    const auto it = liveHosts().find(record->host_tag);
    if (it == liveHosts().end()) return 0;
    return it->second->answer(opcode, index, number, pointer, real);
}

}  // namespace

ModuleHost::ModuleHost(std::shared_ptr<ClassicLibrary> library, ModuleOptions options)
    : library_(std::move(library)), options_(options) {
    if (!library_) throw std::invalid_argument("ModuleHost needs a loaded library");
    if (options_.blockSize < 1) options_.blockSize = 1;
    calls_.enabled = options_.logCalls;
    tag_ = nextTag++;
    liveHosts()[tag_] = this;
}

ModuleHost::~ModuleHost() {
    shutdown();
    liveHosts().erase(tag_);
}

bool ModuleHost::create(int index, int kind) {
    // A second call keeps the module already made and ignores index and kind.
    if (record_ != nullptr) return true;
    record_ = library_->makeModule(index, kind, options_.withCallback ? &hostCallback : nullptr,
                                     tag_);
    if (record_ == nullptr) return false;
    process_ = record_->process;
    return true;
}

void ModuleHost::describePins() {
    descriptions_.clear();
    pins_.clear();
    held_ = HeldOutputs();
    if (record_ == nullptr) return;
    // A module describes a few dozen pins at most; the bound only stops a
    // module that never says no.
    for (int j = 0; j < 4096; ++j) {
        SEPinProperties props{};
        // Pins are asked for by index, from 0, until the module returns 0.
        if (request(REQ_DESCRIBE_PIN, j, 0, &props) == 0) break;
        ClassicPin d;
        d.index = -1;
        d.descriptionIndex = j;
        d.storage = props.storage;
        d.direction = props.direction;
        d.datatype = props.value_type;
        d.name = props.label ? props.label : "";
        d.hasDefault = props.default_text != nullptr;
        d.defaultValue = props.default_text ? props.default_text : "";
        d.hasListText = props.extra_text != nullptr;
        d.listText = props.extra_text ? props.extra_text : "";
        d.flags = props.flags;
        // A pin flagged for GUI communication and not kept on the DSP gets no host pin. For
        // example, describing an audio input, a GUI-only pin and an audio output gives host pins 0
        // and 1, with the middle description at index -1.
        const bool guiOnly = (d.flags & IO_UI_COMMUNICATION) != 0 && (d.flags & IO_KEEP_ON_DSP) == 0;
        if (!guiOnly) {
            d.index = static_cast<int>(pins_.size());
            HostPin p;
            p.description = static_cast<int>(descriptions_.size());
            pins_.push_back(p);
        }
        descriptions_.push_back(d);
    }
    // Extra host pins (a host that holds more pins than were described) take
    // the datatype of the last pin, as a repeatable pin does.
    const std::size_t wanted =
        options_.hostPinCount < 0 ? pins_.size() : static_cast<std::size_t>(options_.hostPinCount);
    // With no host pins, the extra ones are treated as audio pins.
    const int lastType = pins_.empty() ? DT_FSAMPLE : descriptions_[pins_.back().description].datatype;
    while (pins_.size() < wanted) pins_.push_back(HostPin{});
    // Dropped pins lose their index, so pinByLabel and pinNamed no longer find them.
    if (pins_.size() > wanted) {
        // A host with fewer pins than the module describes holds the first ones.
        for (std::size_t i = wanted; i < pins_.size(); ++i) descriptions_[pins_[i].description].index = -1;
        pins_.resize(wanted);
    }
    for (std::size_t i = 0; i < pins_.size(); ++i) {
        HostPin& p = pins_[i];
        const ClassicPin* d = p.description >= 0 ? &descriptions_[p.description] : nullptr;
        const int type = d ? d->datatype : lastType;
        // Only audio pins get a buffer. Inputs start at their default and outputs at 0, held at 0
        // while the module sleeps. The module's storage is pointed at the buffer. Undescribed
        // audio pins get a zero buffer.
        if (type != DT_FSAMPLE) continue;
        const float value = d && d->direction != DR_OUT ? static_cast<float>(defaultValue(*d)) : 0.0f;
        p.buffer.assign(options_.blockSize, value);
        if (d && d->direction == DR_OUT) held_.hold(static_cast<int>(i), 0.0f);
        if (d && d->storage) *static_cast<float**>(d->storage) = p.buffer.samples();
    }
    for (const ClassicPin& d : descriptions_) {
        // Other host pins with storage get their default written into the module; GUI-only pins
        // are left alone.
        if (d.index >= 0 && d.storage && d.datatype != DT_FSAMPLE) writeStorage(d, defaultValue(d));
    }
}

bool ModuleHost::start() {
    if (!create()) return false;
    describePins();
    request(REQ_SET_SAMPLE_RATE, 0, 0, nullptr, options_.sampleRate);
    request(REQ_SET_BLOCK_SIZE, 0, options_.blockSize);
    request(REQ_STARTUP);
    if (options_.sendInitialStatuses) {
        for (const HostPin& p : pins_) {
            if (p.description < 0) continue;
            const ClassicPin& d = descriptions_[p.description];
            // These statuses are only queued at the current clock; they reach the module at the
            // first runBlock.
            if (d.direction != DR_OUT) setInputStatus(d.index, STATUS_ONE_CHANGE);
        }
    }
    return true;
}

std::intptr_t ModuleHost::request(int opcode, int index, int number, void* pointer, float real) {
    if (record_ == nullptr) return 0;
    SEModuleRecord* record = record_;
    if (opcode == REQ_SHUTDOWN) record_ = nullptr;  // the module deletes itself inside the call
    return record->dispatch(record, opcode, index, number, pointer, real);
}

const SEProcessPointerInfo* ModuleHost::processPointerInfo() {
    return reinterpret_cast<const SEProcessPointerInfo*>(request(REQ_PROCESS_POINTER_INFO));
}

void ModuleHost::shutdown() {
    if (record_ != nullptr) request(REQ_SHUTDOWN);
    process_ = nullptr;
}

const ClassicPin& ModuleHost::pin(int hostIndex) const {
    // Unknown or undescribed host pins get this shared pin with index -1, so callers test index
    // rather than a pointer.
    static const ClassicPin none = [] {
        ClassicPin p;
        p.index = -1;
        return p;
    }();
    if (hostIndex < 0 || hostIndex >= pinCount() || pins_[hostIndex].description < 0) return none;
    return descriptions_[pins_[hostIndex].description];
}

int ModuleHost::pinByLabel(const std::string& label) const {
    for (const ClassicPin& d : descriptions_) {
        if (d.name == label && d.index >= 0) return d.index;
    }
    return -1;
}

int ModuleHost::pinNamed(const std::string& label) const {
    int found = -1, count = 0;
    for (const ClassicPin& d : descriptions_)
        if (d.name == label && d.index >= 0) found = d.index, ++count;
    // Exactly one match is needed. Two host pins labelled "In" throw "has 2 host pins labelled",
    // and none throws "has no host pin".
    if (count == 1) return found;
    const std::string module = library_ ? quoted(library_->path()) : std::string("the module");
    if (count == 0) throw std::invalid_argument(module + " has no host pin " + quoted(label));
    throw std::invalid_argument(module + " has " + std::to_string(count) + " host pins labelled " + quoted(label) +
                                ": name them by index");
}

float* ModuleHost::buffer(int hostIndex) {
    if (hostIndex < 0 || hostIndex >= pinCount() || pins_[hostIndex].buffer.empty()) return nullptr;
    return pins_[hostIndex].buffer.samples();
}

void ModuleHost::fillInput(int hostIndex, float value) {
    if (float* b = buffer(hostIndex)) std::fill_n(b, options_.blockSize, value);
}

void ModuleHost::writeStorage(const ClassicPin& d, double value) {
    switch (d.datatype) {
        case DT_CHOICE: {
            // Choices are stored as 16 bits and whole numbers as 32, both through seSaturatingInt.
            // memcpy writes without assuming the storage is aligned.
            const std::int16_t v = static_cast<std::int16_t>(seSaturatingInt(value));
            std::memcpy(d.storage, &v, sizeof v);
            break;
        }
        case DT_BYTE: {
            const std::uint8_t v = value != 0.0 ? 1 : 0;
            std::memcpy(d.storage, &v, sizeof v);
            break;
        }
        case DT_REAL32: {
            const float v = static_cast<float>(value);
            std::memcpy(d.storage, &v, sizeof v);
            break;
        }
        case DT_WORD32: {
            const std::int32_t v = seSaturatingInt(value);
            std::memcpy(d.storage, &v, sizeof v);
            break;
        }
        default:
            break;  // text and blob pins hold nothing this host writes
    }
}

bool ModuleHost::setValue(int hostIndex, double value) {
    // Audio pins take their values through buffers, so setValue refuses them.
    const ClassicPin& d = pin(hostIndex);
    // The storage lives in the module: none after shutdown.
    if (!alive() || d.index < 0 || d.storage == nullptr || d.datatype == DT_FSAMPLE) return false;
    writeStorage(d, value);
    return true;
}

bool ModuleHost::setChoice(int hostIndex, const std::string& text) {
    const ClassicPin& d = pin(hostIndex);
    if (d.datatype != DT_CHOICE) return false;
    // The text must be an entry of the pin's list text; an unknown entry or a pin that is not a
    // choice gives false.
    const std::optional<int> value = listEntryValue(d.listText, text);
    return value && setValue(hostIndex, *value);
}

void ModuleHost::setInputStatus(int hostIndex, int status, int offset) {
    SETimedEvent e{};
    // The stamp is the clock plus offset, so offset 10 delivers the status 10 frames after the
    // current clock.
    e.time_stamp = static_cast<std::int32_t>(clock_ + offset);
    e.kind = EVENT_PIN_STATUS;
    e.value_a = status;
    e.payload = hostIndex;
    postEvent(e);
}

void ModuleHost::postEvent(const SETimedEvent& event) { pending_.push_back({event, order_++}); }

void ModuleHost::deliverDue(std::int64_t now) {
    // Events the module posts while one is delivered join the queue; the
    // bound stops a module that posts for "now" forever.
    for (int round = 0; round < 100000; ++round) {
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // Events stamped after now wait. Of the rest, the earliest stamp goes first, and equal
            // stamps go in posting order through order_.
            if (it->event.time_stamp > now) continue;
            if (due == pending_.end() || it->event.time_stamp < due->event.time_stamp ||
                (it->event.time_stamp == due->event.time_stamp && it->order < due->order)) {
                due = it;
            }
        }
        if (due == pending_.end()) return;
        SETimedEvent event = due->event;
        pending_.erase(due);
        event.time_stamp = static_cast<std::int32_t>(now);  // a late event takes effect now
        // After shutdown, due events are still taken off the queue but never delivered.
        if (record_ == nullptr) continue;
        now_ = now;
        // A pin status event wakes a module that said it may sleep.
        if (event.kind == EVENT_PIN_STATUS) sleeping_ = false;
        record_->event(record_->object, &event);
    }
}

void ModuleHost::callProcess(int start, int count) {
    if (record_ == nullptr || count <= 0) return;
    // A sleeping module is not called; held_ fills each output's frames from what it last
    // remembered.
    if (sleeping_) {
        for (std::size_t i = 0; i < pins_.size(); ++i) {
            HostPin& p = pins_[i];
            if (p.description >= 0 && descriptions_[p.description].direction == DR_OUT && !p.buffer.empty()) {
                held_.fill(static_cast<int>(i), p.buffer.samples(), start, count);
            }
        }
        return;
    }
    now_ = blockStart_ + start;
    ++processCalls_;
    // After process, held_ remembers each output's samples up to start plus count, for use while
    // the module sleeps.
    process_(record_->object, start, count);
    for (std::size_t i = 0; i < pins_.size(); ++i) {
        HostPin& p = pins_[i];
        if (p.description >= 0 && descriptions_[p.description].direction == DR_OUT && !p.buffer.empty()) {
            held_.remember(static_cast<int>(i), p.buffer.samples(), start + count);
        }
    }
}

void ModuleHost::runBlock(int frames) {
    // frames is clamped to 0..blockSize. With 0, no event is delivered, no process runs and the
    // clock stays put.
    frames = std::clamp(frames, 0, options_.blockSize);
    blockStart_ = clock_;
    inBlock_ = true;
    for (HostPin& p : pins_) p.buffer.arm(frames);
    int pos = 0;
    while (pos < frames) {
        // The block is cut at each pending event. With 64 frames and an event stamped 20 frames
        // in, process runs on 0..20, the event is delivered, then process runs on 20..64. Events
        // stamped before the block are delivered at its start.
        deliverDue(blockStart_ + pos);
        int next = frames;
        for (const Pending& p : pending_) {
            const std::int64_t at = p.event.time_stamp - blockStart_;
            if (at > pos && at < next) next = static_cast<int>(at);
        }
        callProcess(pos, next - pos);
        pos = next;
    }
    inBlock_ = false;
    for (HostPin& p : pins_) guardViolations_ += p.buffer.check(frames);
    // The clock advances by the frames run; later status stamps and HOST_SAMPLE_CLOCK read it.
    clock_ = blockStart_ + frames;
    now_ = clock_;
}

std::vector<std::vector<float>> ModuleHost::run(
    const std::vector<std::pair<int, std::vector<float>>>& inputs, const std::vector<int>& outputs,
    std::size_t frames) {
    std::vector<std::vector<float>> result(outputs.size());
    for (auto& r : result) r.reserve(frames);
    const std::size_t block = static_cast<std::size_t>(options_.blockSize);
    for (std::size_t done = 0; done < frames; done += block) {
        // The signal is cut into blocks of blockSize, so 100 frames at 64 run as 64 then 36.
        const std::size_t n = std::min(block, frames - done);
        for (const auto& [index, signal] : inputs) {
            float* b = buffer(index);
            if (b == nullptr) continue;
            // Past the end of its signal an input reads 0, and an index without a buffer is
            // skipped; an output without one records zeros.
            for (std::size_t i = 0; i < n; ++i) b[i] = done + i < signal.size() ? signal[done + i] : 0.0f;
        }
        runBlock(static_cast<int>(n));
        for (std::size_t o = 0; o < outputs.size(); ++o) {
            const float* b = buffer(outputs[o]);
            for (std::size_t i = 0; i < n; ++i) result[o].push_back(b ? b[i] : 0.0f);
        }
    }
    return result;
}

int ModuleHost::outputStatus(int hostIndex) const {
    if (hostIndex < 0 || hostIndex >= pinCount()) return -1;
    // The last status the module sent for that pin, or -1 for an index out of range.
    return pins_[hostIndex].statusSent;
}

std::intptr_t ModuleHost::answer(int opcode, int index, int number, void* pointer, float real) {
    calls_.add({opcode, index, number, reinterpret_cast<std::intptr_t>(pointer), real, now_});
    switch (opcode) {
        case HOST_PIN_STATUS:
            if (index >= 0 && index < pinCount()) {
                pins_[index].statusSent = number;
                if (statusListener_) {
                    // The listener gets the pointer argument's low 32 bits as a plain number.
                    statusListener_(index, number, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(pointer)));
                }
            }
            return 0;
        case HOST_SAMPLE_CLOCK:
            return static_cast<std::int32_t>(now_);
        case HOST_PIN_BUFFER:
            return reinterpret_cast<std::intptr_t>(buffer(index));
        case HOST_PIN_BLOCK_START:
            return static_cast<std::int32_t>(inBlock_ ? blockStart_ : clock_);
        case HOST_MAY_SLEEP:
            // Sleeping lasts until a pin status event is delivered.
            sleeping_ = true;
            return 0;
        case HOST_PIN_COUNT:
            return pinCount();
        case HOST_POST_EVENT:
            // The event is copied into the queue and delivered by the first deliverDue whose time
            // reaches its stamp.
            if (pointer != nullptr) postEvent(*static_cast<const SETimedEvent*>(pointer));
            return 0;
        case HOST_PROCESS_CHANGED:
            // The module may swap its process function; the record is read again so callProcess
            // calls the new one.
            if (record_ != nullptr) process_ = record_->process;
            return 0;
        case HOST_PIN_QUERY:
        case HOST_PIN_NOTIFY:
        default:
            return 0;
    }
}

}  // namespace standin
