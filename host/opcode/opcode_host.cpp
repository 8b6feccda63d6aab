#include "host/opcode/opcode_host.h"

#include "classic_sdk/se_math.h"
#include "host/core/pin_types.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qsm::opcode {

// Datatype and direction codes pass unconverted between classic pin records and the core's pin
// descriptions, so both numberings must match.
static_assert(DT_CHOICE == standin::datatype::List && DT_STRING == standin::datatype::Text &&
                  DT_BYTE == standin::datatype::Bool && DT_FSAMPLE == standin::datatype::Audio &&
                  DT_REAL32 == standin::datatype::Float && DT_WORD32 == standin::datatype::Int &&
                  DT_RAWDATA == standin::datatype::Blob,
              "the opcode interface numbers datatypes as the host core does");
static_assert(DR_INPUT == standin::direction::In && DR_OUT == standin::direction::Out &&
                  DR_SETTING == standin::direction::Setting,
              "pin directions");

namespace {

// A function-local static is built on first use, so the list exists before any library reports
// into it.
std::vector<CheckFailure>& checkFailures() {
    static std::vector<CheckFailure> failures;
    return failures;
}

// Live module hosts by the host tag given to makeModule; the callback finds
// its host through the record's host_tag.
std::map<int, ModuleHost*>& liveHosts() {
    static std::map<int, ModuleHost*> hosts;
    return hosts;
}
// Each new host takes the next tag, starting at 1.
int g_next_tag = 1;

std::intptr_t hostCallback(SEModuleRecord* record, int opcode, int index, int number, void* pointer,
                           float real) {
    // A callback with a null record, or with a tag that belongs to no live host, answers 0.
    if (record == nullptr) return 0;
    const auto it = liveHosts().find(record->host_tag);
    if (it == liveHosts().end()) return 0;
    return it->second->answer(opcode, index, number, pointer, real);
}

// Strips spaces and tabs at both ends, and an all-blank string becomes empty.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// ClassicLibrary

std::shared_ptr<ClassicLibrary> ClassicLibrary::load(const std::string& path) {
    std::shared_ptr<ClassicLibrary> lib(new ClassicLibrary());
    lib->m_library = std::make_unique<standin::SharedLibrary>(path);
    lib->m_get_properties =
        reinterpret_cast<int (*)(int, SEModuleIdentity*)>(lib->m_library->symbol("getModuleProperties"));
    lib->m_make_module = reinterpret_cast<SEModuleRecord* (*)(int, int, SEHostCallback, int)>(
        lib->m_library->symbol("makeModule"));
    // A library that lacks either symbol is rejected here. The wrappers below therefore call both
    // pointers without checks.
    if (lib->m_get_properties == nullptr || lib->m_make_module == nullptr)
        throw std::runtime_error(path + " does not export getModuleProperties and makeModule");
    return lib;
}

ClassicLibrary::~ClassicLibrary() = default;

int ClassicLibrary::getModuleProperties(int index, SEModuleIdentity* identity) const {
    return m_get_properties(index, identity);
}

SEModuleRecord* ClassicLibrary::makeModule(int index, int kind, SEHostCallback callback,
                                           int host_tag) const {
    return m_make_module(index, kind, callback, host_tag);
}

bool ClassicLibrary::identity(Identity* out) const {
    SEModuleIdentity raw{};
    // Only description 0 is read, and a zero answer means no module is there. Null texts become
    // empty strings.
    if (m_get_properties(0, &raw) == 0) return false;
    out->display_name = raw.display_name ? raw.display_name : "";
    out->module_id = raw.module_id ? raw.module_id : "";
    out->about_text = raw.about_text ? raw.about_text : "";
    out->framework_version = raw.framework_version;
    return true;
}

// ---------------------------------------------------------------------------
// Pin texts

std::vector<ChoiceEntry> parseChoiceList(const std::string& list) {
    // Entries are split at commas. An entry with '=' takes the number after it, and any other
    // entry takes its position in the list. Example: "Off, Slow=4, Fast" gives Off 0, Slow 4, Fast
    // 2.
    std::vector<ChoiceEntry> entries;
    if (list.empty()) return entries;
    std::size_t begin = 0;
    int position = 0;
    for (;;) {
        const std::size_t comma = list.find(',', begin);
        const std::string entry =
            list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        ChoiceEntry e;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            e.text = trim(entry);
            e.value = position;
        } else {
            e.text = trim(entry.substr(0, equals));
            // The text after '=' is read with strtod and saturated to int, so text that is not a
            // number reads as 0.
            e.value = seSaturatingInt(std::strtod(entry.c_str() + equals + 1, nullptr));
        }
        entries.push_back(e);
        ++position;
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return entries;
}

double defaultValue(const PinDescription& pin) {
    // Without a default text the value is 0. On a byte pin, "true" or "True" gives 1.
    if (!pin.has_default) return 0.0;
    const std::string text = trim(pin.default_text);
    if (pin.datatype == DT_BYTE && (text == "true" || text == "True")) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A choice default that does not start with a number is looked up by entry text, and it gives
    // 0 when no entry matches.
    if (pin.datatype == DT_CHOICE && end == text.c_str()) {
        for (const ChoiceEntry& e : parseChoiceList(pin.extra_text)) {
            if (e.text == text) return e.value;
        }
        return 0.0;
    }
    // Audio defaults are in volts, stored as text/10. Example: "5" gives 0.5.
    return pin.datatype == DT_FSAMPLE ? v / 10.0 : v;
}

// ---------------------------------------------------------------------------
// ModuleHost

ModuleHost::ModuleHost(std::shared_ptr<ClassicLibrary> library, ModuleOptions options)
    : m_library(std::move(library)), m_options(options) {
    if (!m_library) throw std::invalid_argument("ModuleHost needs a loaded library");
    // A block size below 1 is raised to 1, so every audio buffer holds at least one sample.
    if (m_options.block_size < 1) m_options.block_size = 1;
    // The tag is registered before makeModule, so callbacks the module makes while it is created
    // already find this host.
    m_tag = g_next_tag++;
    liveHosts()[m_tag] = this;
}

ModuleHost::~ModuleHost() {
    // Shutdown runs while the tag is still registered, so callbacks during request 1 are still
    // answered.
    shutdown();
    liveHosts().erase(m_tag);
}

bool ModuleHost::create(int index, int kind) {
    // A second create on a living module does nothing and reports success.
    if (m_record != nullptr) return true;
    m_record = m_library->makeModule(index, kind, m_options.with_callback ? &hostCallback : nullptr,
                                     m_tag);
    if (m_record == nullptr) return false;
    // The process entry is copied once here. A later change in the record is seen only on
    // HOST_PROCESS_CHANGED.
    m_process = m_record->process;
    return true;
}

void ModuleHost::describePins() {
    m_descriptions.clear();
    m_pins.clear();
    // Descriptions, host pins and held outputs are rebuilt from scratch, so describePins can run
    // again.
    m_held = standin::HeldOutputs();
    if (m_record == nullptr) return;
    // A module describes a few dozen pins at most; the bound only stops a
    // module that never says no.
    for (int j = 0; j < 4096; ++j) {
        SEPinProperties props{};
        // A zero answer ends the list. props is zeroed each round, so fields the module leaves
        // unset read as null.
        if (request(REQ_DESCRIBE_PIN, j, 0, &props) == 0) break;
        PinDescription d;
        d.description_index = j;
        d.storage = props.storage;
        d.direction = props.direction;
        d.datatype = props.value_type;
        d.label = props.label ? props.label : "";
        d.has_default = props.default_text != nullptr;
        d.default_text = props.default_text ? props.default_text : "";
        d.has_extra = props.extra_text != nullptr;
        d.extra_text = props.extra_text ? props.extra_text : "";
        d.flags = props.flags;
        const bool gui_only = (d.flags & IO_UI_COMMUNICATION) != 0 && (d.flags & IO_KEEP_ON_DSP) == 0;
        if (!gui_only) {
            // The host index is the number of host pins so far, so GUI-only pins leave no gap.
            // Example: A, a GUI-only B, then C become host pins 0 and 1.
            d.host_index = static_cast<int>(m_pins.size());
            HostPin p;
            p.description = static_cast<int>(m_descriptions.size());
            m_pins.push_back(p);
        }
        m_descriptions.push_back(d);
    }
    // Extra host pins (a host that holds more pins than were described) take
    // the datatype of the last pin, as a repeatable pin does.
    const std::size_t wanted =
        m_options.host_pin_count < 0 ? m_pins.size() : static_cast<std::size_t>(m_options.host_pin_count);
    // The type is taken before any extra pins are added. With no described host pins at all, extra
    // pins are audio.
    const int last_type = m_pins.empty() ? DT_FSAMPLE : m_descriptions[m_pins.back().description].datatype;
    while (m_pins.size() < wanted) m_pins.push_back(HostPin{});
    if (m_pins.size() > wanted) {
        // A host with fewer pins than the module describes holds the first ones.
        for (std::size_t i = wanted; i < m_pins.size(); ++i) m_descriptions[m_pins[i].description].host_index = -1;
        m_pins.resize(wanted);
    }
    for (std::size_t i = 0; i < m_pins.size(); ++i) {
        HostPin& p = m_pins[i];
        const PinDescription* d = p.description >= 0 ? &m_descriptions[p.description] : nullptr;
        const int type = d ? d->datatype : last_type;
        if (type != DT_FSAMPLE) continue;
        // Inputs start at their default value and outputs at 0. Extra pins have no description and
        // also start at 0.
        const float value = d && d->direction != DR_OUT ? static_cast<float>(defaultValue(*d)) : 0.0f;
        p.buffer.assign(static_cast<std::size_t>(m_options.block_size), value);
        // Each described audio output is registered with m_held, which is later used to fill its
        // buffer while the module sleeps.
        if (d && d->direction == DR_OUT) m_held.hold(static_cast<int>(i), 0.0f);
        // The module's storage slot receives the buffer's address. Extra host pins have no slot
        // and are reached through HOST_PIN_BUFFER.
        if (d && d->storage) *static_cast<float**>(d->storage) = p.buffer.data();
    }
    for (const PinDescription& d : m_descriptions) {
        // Non-audio defaults go only to host pins with storage. GUI-only and dropped pins keep
        // whatever the module put there.
        if (d.host_index >= 0 && d.storage && d.datatype != DT_FSAMPLE) writeStorage(d, defaultValue(d));
    }
}

bool ModuleHost::start() {
    if (!create()) return false;
    describePins();
    // Sample rate and block size are sent before start-up (request 0).
    request(REQ_SET_SAMPLE_RATE, 0, 0, nullptr, m_options.sample_rate);
    request(REQ_SET_BLOCK_SIZE, 0, m_options.block_size);
    request(REQ_STARTUP);
    // These statuses are queued at the current clock, so they are delivered at the start of the
    // first runBlock, not here. Extra host pins have no description and get none.
    if (m_options.send_initial_statuses) {
        for (const HostPin& p : m_pins) {
            if (p.description < 0) continue;
            const PinDescription& d = m_descriptions[p.description];
            if (d.direction != DR_OUT) setInputStatus(d.host_index, STATUS_ONE_CHANGE);
        }
    }
    return true;
}

std::intptr_t ModuleHost::request(int opcode, int index, int number, void* pointer, float real) {
    if (m_record == nullptr) return 0;
    // The record is held locally because m_record is cleared before the shutdown call. During and
    // after that call, request and the host's checks treat the module as gone.
    SEModuleRecord* record = m_record;
    if (opcode == REQ_SHUTDOWN) m_record = nullptr;  // the module deletes itself inside the call
    return record->dispatch(record, opcode, index, number, pointer, real);
}

const SEProcessPointerInfo* ModuleHost::processPointerInfo() {
    // Request 13 returns a pointer in its integer result. When no module lives, the 0 answer
    // becomes null.
    return reinterpret_cast<const SEProcessPointerInfo*>(request(REQ_PROCESS_POINTER_INFO));
}

void ModuleHost::shutdown() {
    if (m_record != nullptr) request(REQ_SHUTDOWN);
    m_process = nullptr;
}

const PinDescription& ModuleHost::pin(int host_index) const {
    // Out-of-range and extra host pins all get one shared default description.
    static const PinDescription none;
    if (host_index < 0 || host_index >= pinCount() || m_pins[host_index].description < 0) return none;
    return m_descriptions[m_pins[host_index].description];
}

int ModuleHost::pinByLabel(const std::string& label) const {
    // Descriptions are searched in order, so with duplicate labels the first host pin wins.
    for (const PinDescription& d : m_descriptions) {
        if (d.label == label && d.host_index >= 0) return d.host_index;
    }
    return -1;
}

float* ModuleHost::buffer(int host_index) {
    // Non-audio pins have empty buffers, which is why they answer null.
    if (host_index < 0 || host_index >= pinCount() || m_pins[host_index].buffer.empty()) return nullptr;
    return m_pins[host_index].buffer.data();
}

void ModuleHost::fillInput(int host_index, float value) {
    // The whole block size is filled, not only the frames of the next run.
    if (float* b = buffer(host_index)) std::fill_n(b, m_options.block_size, value);
}

void ModuleHost::writeStorage(const PinDescription& d, double value) {
    switch (d.datatype) {
        case DT_CHOICE: {
            // Choice values go through seSaturatingInt and are stored as int16.
            const std::int16_t v = static_cast<std::int16_t>(seSaturatingInt(value));
            std::memcpy(d.storage, &v, sizeof v);
            break;
        }
        case DT_BYTE: {
            // Any nonzero value stores 1.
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

bool ModuleHost::setValue(int host_index, double value) {
    const PinDescription& d = pin(host_index);
    // Refuses pins with no host index (out of range, extra or dropped), pins without storage, and
    // audio pins.
    if (d.host_index < 0 || d.storage == nullptr || d.datatype == DT_FSAMPLE) return false;
    writeStorage(d, value);
    return true;
}

bool ModuleHost::setChoice(int host_index, const std::string& text) {
    const PinDescription& d = pin(host_index);
    // Only exact matches with the trimmed entry text count, and with duplicate texts the first
    // entry wins.
    if (d.datatype != DT_CHOICE) return false;
    for (const ChoiceEntry& e : parseChoiceList(d.extra_text)) {
        if (e.text == text) return setValue(host_index, e.value);
    }
    return false;
}

void ModuleHost::setInputStatus(int host_index, int status, int offset) {
    SETimedEvent e{};
    // The time stamp is the absolute clock plus the offset, narrowed to 32 bits. The pin's host
    // index rides in the payload.
    e.time_stamp = static_cast<std::int32_t>(m_clock + offset);
    e.kind = EVENT_PIN_STATUS;
    e.value_a = status;
    e.payload = host_index;
    postEvent(e);
}

// m_order rises with each post and breaks ties, so events with equal time stamps are delivered in
// the order they were posted.
void ModuleHost::postEvent(const SETimedEvent& event) { m_pending.push_back({event, m_order++}); }

void ModuleHost::deliverDue(std::int64_t now) {
    // Events the module posts while one is delivered join the queue; the
    // bound stops a module that posts for "now" forever.
    for (int round = 0; round < 100000; ++round) {
        // Each round scans for the earliest due event, lowest order on ties. Events the module
        // posts during a delivery are therefore seen in the next round.
        auto due = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->event.time_stamp > now) continue;
            if (due == m_pending.end() || it->event.time_stamp < due->event.time_stamp ||
                (it->event.time_stamp == due->event.time_stamp && it->order < due->order)) {
                due = it;
            }
        }
        if (due == m_pending.end()) return;
        SETimedEvent event = due->event;
        m_pending.erase(due);
        event.time_stamp = static_cast<std::int32_t>(now);  // a late event takes effect now
        // With no module the event is still removed, so the queue drains.
        if (m_record == nullptr) continue;
        m_now = now;
        // Any status event ends sleep before the module sees it.
        if (event.kind == EVENT_PIN_STATUS) m_sleeping = false;
        m_record->event(m_record->object, &event);
    }
}

void ModuleHost::callProcess(int start, int count) {
    if (m_record == nullptr || count <= 0) return;
    // While asleep the module is not called, and m_held fills each audio output's buffer over this
    // stretch.
    if (m_sleeping) {
        for (std::size_t i = 0; i < m_pins.size(); ++i) {
            HostPin& p = m_pins[i];
            if (p.description >= 0 && m_descriptions[p.description].direction == DR_OUT && !p.buffer.empty()) {
                m_held.fill(static_cast<int>(i), p.buffer.data(), start, count);
            }
        }
        return;
    }
    // During the call, HOST_SAMPLE_CLOCK answers the absolute clock of this stretch's first
    // sample.
    m_now = m_block_start + start;
    ++m_process_calls;
    m_process(m_record->object, start, count);
    for (std::size_t i = 0; i < m_pins.size(); ++i) {
        HostPin& p = m_pins[i];
        if (p.description >= 0 && m_descriptions[p.description].direction == DR_OUT && !p.buffer.empty()) {
            // After each call, every audio output buffer is handed to m_held up to start + count
            // for later holding.
            m_held.remember(static_cast<int>(i), p.buffer.data(), start + count);
        }
    }
}

void ModuleHost::runBlock(int frames) {
    // frames is held in 0 .. block size. With 0, no event is delivered and the clock does not
    // move.
    frames = std::clamp(frames, 0, m_options.block_size);
    m_block_start = m_clock;
    m_in_block = true;
    int pos = 0;
    while (pos < frames) {
        // Due events go first, then process runs up to the next pending time stamp inside the
        // block. Example: block start 64, 64 frames and an event at 100. Process covers samples
        // 0..35, the event is delivered at clock 100, then process covers 36..63.
        deliverDue(m_block_start + pos);
        int next = frames;
        for (const Pending& p : m_pending) {
            const std::int64_t at = p.event.time_stamp - m_block_start;
            // Only times after pos cut the block. An event posted for an earlier sample waits for
            // the next cut or the next block.
            if (at > pos && at < next) next = static_cast<int>(at);
        }
        callProcess(pos, next - pos);
        pos = next;
    }
    m_in_block = false;
    // The clock advances by the frames run, even while the module sleeps.
    m_clock = m_block_start + frames;
    m_now = m_clock;
}

std::vector<std::vector<float>> ModuleHost::run(
    const std::vector<std::pair<int, std::vector<float>>>& inputs, const std::vector<int>& outputs,
    std::size_t frames) {
    std::vector<std::vector<float>> result(outputs.size());
    for (auto& r : result) r.reserve(frames);
    const std::size_t block = static_cast<std::size_t>(m_options.block_size);
    // Every block is full except possibly the last. Example: 150 frames with block size 64 run 64,
    // 64, then 22.
    for (std::size_t done = 0; done < frames; done += block) {
        const std::size_t n = std::min(block, frames - done);
        for (const auto& [index, signal] : inputs) {
            float* b = buffer(index);
            if (b == nullptr) continue;
            // Samples past the end of an input signal are zeros.
            for (std::size_t i = 0; i < n; ++i) b[i] = done + i < signal.size() ? signal[done + i] : 0.0f;
        }
        runBlock(static_cast<int>(n));
        for (std::size_t o = 0; o < outputs.size(); ++o) {
            const float* b = buffer(outputs[o]);
            // An output pin without an audio buffer yields zeros.
            for (std::size_t i = 0; i < n; ++i) result[o].push_back(b ? b[i] : 0.0f);
        }
    }
    return result;
}

int ModuleHost::outputStatus(int host_index) const {
    if (host_index < 0 || host_index >= pinCount()) return -1;
    return m_pins[host_index].status_sent;
}

std::intptr_t ModuleHost::answer(int opcode, int index, int number, void* pointer, float real) {
    if (m_options.log_calls) {
        m_calls.push_back({opcode, index, number, reinterpret_cast<std::intptr_t>(pointer), real, m_now});
    }
    switch (opcode) {
        case HOST_PIN_STATUS:
            if (index >= 0 && index < pinCount()) {
                m_pins[index].status_sent = number;
                if (m_status_listener) {
                    // Here the pointer argument carries the sample clock from which the status
                    // holds, not an address.
                    m_status_listener(index, number, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(pointer)));
                }
            }
            return 0;
        case HOST_SAMPLE_CLOCK:
            return static_cast<std::int32_t>(m_now);
        case HOST_PIN_BUFFER:
            return reinterpret_cast<std::intptr_t>(buffer(index));
        case HOST_PIN_BLOCK_START:
            // Between blocks this answers the start of the next block.
            return static_cast<std::int32_t>(m_in_block ? m_block_start : m_clock);
        case HOST_MAY_SLEEP:
            m_sleeping = true;
            return 0;
        case HOST_PIN_COUNT:
            return pinCount();
        case HOST_POST_EVENT:
            if (pointer != nullptr) postEvent(*static_cast<const SETimedEvent*>(pointer));
            return 0;
        case HOST_PROCESS_CHANGED:
            // After create, this is the only place the process entry is read again.
            if (m_record != nullptr) m_process = m_record->process;
            return 0;
        case HOST_PIN_QUERY:
        // Pin queries, pin notifies and unknown opcodes answer 0 and change nothing.
        case HOST_PIN_NOTIFY:
        default:
            return 0;
    }
}

std::vector<CheckFailure> takeCheckFailures() {
    std::vector<CheckFailure> out;
    // The swap hands the list over and leaves it empty.
    out.swap(checkFailures());
    return out;
}

}  // namespace qsm::opcode

// Found by the libraries' SE_CHECK reporter through the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) void qsm_classic_check_failed(const char* expression,
                                                                                const char* file,
                                                                                int line) {
    // Null texts become empty strings, and the failure stays in the list until takeCheckFailures.
    qsm::opcode::checkFailures().push_back({expression ? expression : "", file ? file : "", line});
}
