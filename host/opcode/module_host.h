// The stand-in opcode host: loads a classic library (getModuleProperties /
// makeModule) and drives one module instance the way the modular host does,
// so tests, the patch runner and tools can run classic modules on Linux.
//
// Usage:
//
//   auto lib = standin::ClassicLibrary::load(path);   // throws std::runtime_error
//   standin::ModuleHost host(lib, {/*rate*/ 48000.0f, /*block*/ 64});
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
//   ModuleOptions::hostPinCount says otherwise (a smaller count keeps the
//   first pins; extra host pins take the last pin's datatype, as a repeatable
//   last pin does).
// - Every audio pin has a buffer of blockSize floats, written into the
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
//   takeCheckFailures() (check_failures.h) returns and clears them.
//
// Single-threaded: one thread drives all ModuleHost objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classic_sdk/se_records.h"
#include "host/core/call_log.h"
#include "host/core/guarded_buffer.h"
#include "host/core/held_outputs.h"
#include "host/opcode/classic_library.h"
#include "host/opcode/classic_pin.h"
#include "host/opcode/host_call.h"

namespace standin {

struct ModuleOptions {
    float sampleRate = 44100.0f;
    int blockSize = 1024;
    int hostPinCount = -1;            // HOST_PIN_COUNT answer; -1: the number of host pins
    bool withCallback = true;         // false: makeModule gets a null callback
    bool sendInitialStatuses = true;  // one STATUS_ONE_CHANGE event per non-output pin at clock 0
    bool logCalls = true;             // keep every callback in calls(); off for long runs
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

    SEModuleRecord* record() const { return record_; }
    bool alive() const { return record_ != nullptr; }
    // A raw request through the record's dispatch entry (0 when no module lives).
    std::intptr_t request(int opcode, int index = 0, int number = 0, void* pointer = nullptr,
                          float real = 0.0f);
    const SEProcessPointerInfo* processPointerInfo();  // request 13
    void shutdown();  // request 1; the record is gone afterwards

    // Pins.
    const std::vector<ClassicPin>& descriptions() const { return descriptions_; }
    int pinCount() const { return static_cast<int>(pins_.size()); }  // host pins
    const ClassicPin& pin(int hostIndex) const;
    int pinByLabel(const std::string& label) const;  // host index, or -1
    // The host index of the one host pin labelled `label`. Throws
    // std::invalid_argument naming the library and the label when no host
    // pin has it, or more than one does (name those by index).
    int pinNamed(const std::string& label) const;
    int blockSize() const { return options_.blockSize; }
    float sampleRate() const { return options_.sampleRate; }

    // Audio buffer of a host pin (blockSize floats), null for other pins.
    float* buffer(int hostIndex);
    void fillInput(int hostIndex, float value);  // the whole buffer
    // Writes a non-audio value into the module's storage (per datatype).
    bool setValue(int hostIndex, double value);
    // Value of the list entry shown as `text` of a DT_CHOICE pin, written like setValue.
    bool setChoice(int hostIndex, const std::string& text);

    // Events: a status change of an input pin `offset` samples after the
    // current clock, or any event at its own time stamp.
    void setInputStatus(int hostIndex, int status, int offset = 0);
    void postEvent(const SETimedEvent& event);

    // Runs `frames` (1 .. blockSize) samples: delivers the due events, calls
    // the process entry between event times, honours sleep.
    void runBlock(int frames);
    // Runs a whole signal block by block: each input vector feeds its pin (a
    // shorter one ends in zeros), and the outputs of the listed pins come back.
    std::vector<std::vector<float>> run(const std::vector<std::pair<int, std::vector<float>>>& inputs,
                                        const std::vector<int>& outputs, std::size_t frames);

    std::int64_t sampleClock() const { return clock_; }
    bool sleeping() const { return sleeping_; }
    // Last status the module sent for a pin with HOST_PIN_STATUS (-1: none yet).
    int outputStatus(int hostIndex) const;
    // Called for every HOST_PIN_STATUS with (pin, status, sample clock from
    // which it holds): a patch forwards it to the inputs wired to that pin.
    using StatusListener = std::function<void(int pin, int status, std::int64_t clock)>;
    void setStatusListener(StatusListener listener) { statusListener_ = std::move(listener); }
    int processCalls() const { return processCalls_; }
    // Guard-zone damage found after any block (writes outside the audio buffers).
    int guardViolations() const { return guardViolations_; }
    const std::vector<HostCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

    // The host side of SEHostCallback (public for the callback trampoline).
    std::intptr_t answer(int opcode, int index, int number, void* pointer, float real);

private:
    struct HostPin {
        int description = -1;       // index into descriptions_, -1 for an extra host pin
        GuardedBuffer buffer;  // audio pins only
        int statusSent = -1;
    };
    struct Pending {
        SETimedEvent event;
        std::uint64_t order;
    };

    void deliverDue(std::int64_t now);
    void callProcess(int start, int count);
    void writeStorage(const ClassicPin& d, double value);

    std::shared_ptr<ClassicLibrary> library_;
    ModuleOptions options_;
    int tag_ = 0;
    SEModuleRecord* record_ = nullptr;
    SEProcessEntry process_ = nullptr;
    std::vector<ClassicPin> descriptions_;
    std::vector<HostPin> pins_;
    std::vector<Pending> pending_;
    HeldOutputs held_;  // audio outputs while asleep
    std::uint64_t order_ = 0;
    std::int64_t clock_ = 0;        // clock of the next block start
    std::int64_t blockStart_ = 0;  // clock of the current block's first sample
    std::int64_t now_ = 0;          // what HOST_SAMPLE_CLOCK answers
    bool sleeping_ = false;
    bool inBlock_ = false;
    int processCalls_ = 0;
    int guardViolations_ = 0;
    CallLog<HostCall> calls_;
    StatusListener statusListener_;
};

}  // namespace standin
