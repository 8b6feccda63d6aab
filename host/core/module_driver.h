#pragma once
// One module of either plug-in family, driven block by block through the
// same calls: the family's adapter (host/factory/dsp_driver.h,
// host/opcode/opcode_driver.h) turns them into that family's host protocol.
// Tools that serve every module of every library (the validator, the fuzz
// targets) drive modules through this and never through a family's API.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/pin_description.h"

namespace standin {

// One thing a module sent on an output pin during its last block: a value
// (the bytes the family's wire carries, or a number) or a streaming change of
// an audio output.
struct SentOutput {
    enum Kind : int32_t { Value, Streaming };
    Kind kind = Value;
    int32_t pin = -1;
    int32_t offset = 0;                           // block position (0 .. block)
    const std::vector<uint8_t>* bytes = nullptr;  // a value as bytes; valid until the module's next run
    bool isNumber = false;                        // a value as a number instead
    double number = 0.0;
    bool streaming = false;                       // Streaming: on or off
};

// An event as a family's host puts it on the wire, for the odd sends of real
// hosts: `kind` in the family's own codes (a factory event type; an opcode
// event kind), to any pin index (unregistered and output pins too), `bytes`
// its payload (the factory: the value bytes; the opcode family: value_a and
// value_b, 4 bytes each, missing bytes zero).
struct WireEvent {
    int32_t kind = 0;
    int32_t pin = 0;
    int32_t offset = 0;
    std::vector<uint8_t> bytes;
};

// What every adapter is started with.
struct DriverOptions {
    float sampleRate = 44100.0f;
    int32_t maxBlockSize = 1024;  // a block is 1 .. maxBlockSize samples
};

class ModuleDriver {
public:
    virtual ~ModuleDriver() = default;

    // The pins the host drives, by index (PinDescription::index).
    virtual const std::vector<PinDescription>& pins() const = 0;
    int32_t maxBlockSize() const { return options_.maxBlockSize; }
    float sampleRate() const { return options_.sampleRate; }

    // The buffer of an audio pin (maxBlockSize floats; a block of n samples
    // uses its first n), null for any other pin. Input buffers keep their
    // content until the caller changes it.
    virtual float* audio(int32_t pin) = 0;

    // New values for an input pin, `offset` samples into the next block
    // (0 .. block - 1; the adapters pass other offsets on as given). A number is stored as the pin's datatype takes it
    // (saturating); text is UTF-16; a blob is raw bytes. A family that has no
    // way to carry a kind of value to a pin ignores it.
    virtual void setNumber(int32_t pin, double value, int32_t offset = 0) = 0;
    virtual void setText(int32_t pin, const std::u16string& text, int32_t offset = 0) = 0;
    virtual void setBlob(int32_t pin, const std::vector<uint8_t>& bytes, int32_t offset = 0) = 0;
    // A blob the caller lends instead of copying: `bytes` stay alive and
    // unchanged until this module's next run() returns, or until
    // ownLentBlobs(). A family that cannot point at them copies.
    virtual void lendBlob(int32_t pin, const std::vector<uint8_t>& bytes, int32_t offset = 0) {
        setBlob(pin, bytes, offset);
    }
    // Every lent blob still queued takes its own copy (its lender is about to
    // drop it).
    virtual void ownLentBlobs() {}
    // An audio input starts or stops streaming.
    virtual void setStreaming(int32_t pin, bool on, int32_t offset = 0) = 0;

    // Every event kind this family's host sends, then kinds it does not know
    // (empty: the family takes no raw events).
    virtual std::vector<int32_t> wireEventKinds() const { return {}; }
    // Queues one raw event for the next block.
    virtual void sendWireEvent(const WireEvent&) {}
    // false: events go to the module in the order sent, not sorted by time
    // (a malformed list a host may send); a family whose host always orders
    // its events ignores it.
    virtual void sortEvents(bool) {}

    // Runs one block of 1 .. maxBlockSize samples.
    virtual void run(int32_t frames) = 0;
    virtual bool sleeping() const = 0;
    // Writes found outside the host's audio buffers after any block.
    virtual int32_t guardViolations() const = 0;
    // Calls `visit` for everything the module sent on its outputs in the last
    // block, in the order sent (what it sent before its first block comes
    // with the first).
    virtual void visitSent(const std::function<void(const SentOutput&)>& visit) const { (void)visit; }
    // Host-contract failures the module reported since the last call (texts).
    virtual std::vector<std::string> takeContractFailures() { return {}; }

protected:
    explicit ModuleDriver(DriverOptions options) : options_(options) {}
    DriverOptions options_;
};

// One module a library offers, as the library itself lists it.
struct OfferedModule {
    std::string library;  // path
    std::string family;   // "factory" or "opcode"
    std::string id;
    int32_t subtype = 0;  // the factory's subtype; 0 for the opcode family
};

}  // namespace standin
