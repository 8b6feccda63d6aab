#pragma once
// The opcode family's adapter to the host core's module driver: one classic
// ModuleHost behind the family-neutral calls. A new value is written into
// the module's storage and announced by a one-change status at its offset,
// as the modular host does; classic pins take no text or blob values. A
// status the module sends for an audio output is reported as a streaming
// change (streaming or not) at the clock it gave.
#include <memory>
#include <string>
#include <vector>

#include "host/core/module_driver.h"
#include "host/opcode/module_host.h"

namespace standin {

class OpcodeDriver : public ModuleDriver {
public:
    // Starts the library's module; throws std::runtime_error when it does not start.
    OpcodeDriver(std::shared_ptr<ClassicLibrary> library, DriverOptions options);

    const std::vector<PinDescription>& pins() const override { return pins_; }
    float* audio(int32_t pin) override { return host_->buffer(pin); }
    void setNumber(int32_t pin, double value, int32_t offset) override;
    void setText(int32_t, const std::u16string&, int32_t) override {}
    void setBlob(int32_t, const std::vector<uint8_t>&, int32_t) override {}
    void setStreaming(int32_t pin, bool on, int32_t offset) override;
    void run(int32_t frames) override;
    bool sleeping() const override { return host_->sleeping(); }
    int32_t guardViolations() const override { return host_->guardViolations(); }
    std::vector<std::string> takeContractFailures() override;
    void visitSent(const std::function<void(const SentOutput&)>& visit) const override;

    ModuleHost& host() { return *host_; }

private:
    std::unique_ptr<ModuleHost> host_;
    std::vector<PinDescription> pins_;
    std::vector<SentOutput> incoming_;   // sent since the last block ended
    std::vector<SentOutput> lastBlock_;  // sent before and during the last block
    int64_t blockStart_ = 0;
};

}  // namespace standin
