// The stand-in opcode host: loads a classic library (getModuleProperties /
// makeModule) and drives one module instance the way the modular host does,
// so tests, the patch runner and tools can run classic modules on Linux.
//
// Usage:
//
//   auto lib = qsm::opcode::ClassicLibrary::load(path);   // throws std::runtime_error
//   qsm::opcode::ModuleHost host(lib, {/*rate*/ 48000.0f, /*block*/ 64});
//   host.start();                        // makeModule, request 6 for every pin,
//                                        // buffers + default values, requests
//                                        // 2, 3, 0, then one status event per input
//   std::fill_n(host.buffer(0), 64, 0.3f);   // feed inputs (host pin index)
//   host.setInputStatus(0, STATUS_STREAMING);
//   host.runBlock(64);                   // events at their clock, process cut at them
//   const float* out = host.buffer(10);  // collect outputs
//   host.shutdown();                     // request 1 (the destructor does it too)
//
// The host's model:
// - Pins: the host asks request 6 for description indices 0, 1, ... until the
//   module says no. Pins flagged IO_UI_COMMUNICATION without IO_KEEP_ON_DSP
//   stay on the GUI side; the others become host pins 0, 1, ... in order (the
//   index a module's SEPin uses). HOST_PIN_COUNT answers their number unless
//   ModuleOptions::host_pin_count says otherwise (a smaller count keeps the
//   first pins; extra host pins take the last pin's datatype, as a repeatable
//   last pin does).
// - Every audio pin has a buffer of block_size floats, written into the
//   module's storage slot (or answered by HOST_PIN_BUFFER). Input buffers keep
//   their content from block to block until the caller changes it; they start
//   at the default value (an audio default text is in volts: stored text/10).
// - Non-audio pins with module storage get their default value before
//   start-up: DT_CHOICE as int16, DT_BYTE as one byte, DT_REAL32 as float,
//   DT_WORD32 as int32. setValue writes a new one (send a status event after).
// - Time: the sample clock starts at 0 and advances by the frames of each
//   runBlock. HOST_SAMPLE_CLOCK answers the clock of the sample being
//   processed (block start + `start` of the process call) or, while an event is
//   delivered, the event's time. HOST_PIN_BLOCK_START answers the block start.
// - Events (setInputStatus, postEvent, and events the module posts with
//   HOST_POST_EVENT) are delivered in time order through the event entry when
//   the clock reaches their time stamp; the process calls are cut there. An
//   event whose time has already passed is delivered at the next cut with its
//   time stamp moved to that clock.
// - Sleep: after HOST_MAY_SLEEP the host stops calling the process entry (its
//   audio outputs hold their last sample) until it delivers a status event.
// - HOST_PROCESS_CHANGED makes the host re-read SEModuleRecord::process; the
//   host never reads the record's process word otherwise.
// - Every callback is logged (calls()) with the sample clock at the call.
// - Host-contract checks that fail inside a library (SE_CHECK) are collected;
//   takeCheckFailures() returns and clears them.
//
// Single-threaded: one thread drives all ModuleHost objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classic_sdk/se_records.h"
#include "host/core/held_outputs.h"
#include "host/core/shared_library.h"

namespace qsm::opcode {

// One loaded classic library (the host core's SharedLibrary); unloaded when
// the last user lets go.
class ClassicLibrary {
public:
    struct Identity {
        std::string display_name;
        std::string module_id;
        std::string about_text;
        int framework_version = 0;
    };

    // Throws std::runtime_error (naming the path and the reason) when the
    // library or an export is missing, as every loader of the host does.
    static std::shared_ptr<ClassicLibrary> load(const std::string& path);
    ~ClassicLibrary();
    ClassicLibrary(const ClassicLibrary&) = delete;
    ClassicLibrary& operator=(const ClassicLibrary&) = delete;

    // The raw exports.
    int getModuleProperties(int index, SEModuleIdentity* identity) const;
    SEModuleRecord* makeModule(int index, int kind, SEHostCallback callback, int host_tag) const;

    // getModuleProperties(0, ...) read into strings; false when it returns 0.
    bool identity(Identity* out) const;
    const std::string& path() const { return m_library->path(); }

private:
    ClassicLibrary() = default;
    std::unique_ptr<standin::SharedLibrary> m_library;
    int (*m_get_properties)(int, SEModuleIdentity*) = nullptr;
    SEModuleRecord* (*m_make_module)(int, int, SEHostCallback, int) = nullptr;
};

// A pin as the module described it through request 6.
struct PinDescription {
    int host_index = -1;         // index of the host pin (and of the module's SEPin); -1: GUI side
    int description_index = 0;   // index passed to request 6
    void* storage = nullptr;
    int direction = DR_INPUT;
    int datatype = DT_CHOICE;
    std::string label;
    bool has_default = false;
    std::string default_text;
    bool has_extra = false;
    std::string extra_text;      // list text (DT_CHOICE) or range text (DT_FSAMPLE)
    int flags = 0;
};

// One entry of a DT_CHOICE list text: what it shows and the value it stores
// (the number after "=", else its position from 0).
struct ChoiceEntry {
    std::string text;
    int value = 0;
};
std::vector<ChoiceEntry> parseChoiceList(const std::string& list);

// The value a pin starts with, from its default text: audio in volts (text/10),
// every other datatype the number as it stands (a choice's default is a stored
// value; a default that is no number but names a list entry stores that
// entry's value). No default text gives 0.
double defaultValue(const PinDescription& pin);

// One call of a module into the host.
struct HostCall {
    int opcode = 0;
    int index = 0;
    int number = 0;
    std::intptr_t pointer = 0;
    float real = 0.0f;
    std::int64_t clock = 0;  // host sample clock at the call
};

struct ModuleOptions {
    float sample_rate = 44100.0f;
    int block_size = 1024;
    int host_pin_count = -1;             // HOST_PIN_COUNT answer; -1: the number of host pins
    bool with_callback = true;           // false: makeModule gets a null callback
    bool send_initial_statuses = true;   // one STATUS_ONE_CHANGE event per non-output pin at clock 0
    bool log_calls = true;               // keep every callback in calls(); off for long runs
};

// One module instance driven by the stand-in host.
class ModuleHost {
public:
    explicit ModuleHost(std::shared_ptr<ClassicLibrary> library, ModuleOptions options = {});
    ~ModuleHost();  // shuts the module down if it still lives
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    // The start-up steps one by one (start() runs them all; false on failure).
    bool create(int index = 0, int kind = MAKE_KIND_MODULE);  // makeModule
    void describePins();       // request 6 for every pin, host pins, buffers, default values
    bool start();              // create, describePins, requests 2, 3, 0, initial statuses

    SEModuleRecord* record() const { return m_record; }
    bool alive() const { return m_record != nullptr; }
    // A raw request through the record's dispatch entry (0 when no module lives).
    std::intptr_t request(int opcode, int index = 0, int number = 0, void* pointer = nullptr,
                          float real = 0.0f);
    const SEProcessPointerInfo* processPointerInfo();  // request 13
    void shutdown();  // request 1; the record is gone afterwards

    // Pins.
    const std::vector<PinDescription>& descriptions() const { return m_descriptions; }
    int pinCount() const { return static_cast<int>(m_pins.size()); }  // host pins
    const PinDescription& pin(int host_index) const;
    int pinByLabel(const std::string& label) const;  // host index, or -1
    int blockSize() const { return m_options.block_size; }
    float sampleRate() const { return m_options.sample_rate; }

    // Audio buffer of a host pin (block_size floats), null for other pins.
    float* buffer(int host_index);
    void fillInput(int host_index, float value);  // the whole buffer
    // Writes a non-audio value into the module's storage (per datatype).
    bool setValue(int host_index, double value);
    // Value of the list entry shown as `text` of a DT_CHOICE pin, written like setValue.
    bool setChoice(int host_index, const std::string& text);

    // Events: a status change of an input pin `offset` samples after the
    // current clock, or any event at its own time stamp.
    void setInputStatus(int host_index, int status, int offset = 0);
    void postEvent(const SETimedEvent& event);

    // Runs `frames` (1 .. block_size) samples: delivers the due events, calls
    // the process entry between event times, honours sleep.
    void runBlock(int frames);
    // Runs a whole signal block by block: each input vector feeds its pin (a
    // shorter one ends in zeros), and the outputs of the listed pins come back.
    std::vector<std::vector<float>> run(const std::vector<std::pair<int, std::vector<float>>>& inputs,
                                        const std::vector<int>& outputs, std::size_t frames);

    std::int64_t sampleClock() const { return m_clock; }
    bool sleeping() const { return m_sleeping; }
    // Last status the module sent for a pin with HOST_PIN_STATUS (-1: none yet).
    int outputStatus(int host_index) const;
    // Called for every HOST_PIN_STATUS with (pin, status, sample clock from
    // which it holds): a patch forwards it to the inputs wired to that pin.
    using StatusListener = std::function<void(int pin, int status, std::int64_t clock)>;
    void setStatusListener(StatusListener listener) { m_status_listener = std::move(listener); }
    int processCalls() const { return m_process_calls; }
    const std::vector<HostCall>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    // The host side of SEHostCallback (public for the callback trampoline).
    std::intptr_t answer(int opcode, int index, int number, void* pointer, float real);

private:
    struct HostPin {
        int description = -1;       // index into m_descriptions, -1 for an extra host pin
        std::vector<float> buffer;  // audio pins only
        int status_sent = -1;
    };
    struct Pending {
        SETimedEvent event;
        std::uint64_t order;
    };

    void deliverDue(std::int64_t now);
    void callProcess(int start, int count);
    void writeStorage(const PinDescription& d, double value);

    std::shared_ptr<ClassicLibrary> m_library;
    ModuleOptions m_options;
    int m_tag = 0;
    SEModuleRecord* m_record = nullptr;
    SEProcessEntry m_process = nullptr;
    std::vector<PinDescription> m_descriptions;
    std::vector<HostPin> m_pins;
    std::vector<Pending> m_pending;
    standin::HeldOutputs m_held;  // audio outputs while asleep
    std::uint64_t m_order = 0;
    std::int64_t m_clock = 0;        // clock of the next block start
    std::int64_t m_block_start = 0;  // clock of the current block's first sample
    std::int64_t m_now = 0;          // what HOST_SAMPLE_CLOCK answers
    bool m_sleeping = false;
    bool m_in_block = false;
    int m_process_calls = 0;
    std::vector<HostCall> m_calls;
    StatusListener m_status_listener;
};

// A failed host-contract check reported by a library (SE_CHECK).
struct CheckFailure {
    std::string expression;
    std::string file;
    int line = 0;
};
std::vector<CheckFailure> takeCheckFailures();

}  // namespace qsm::opcode
