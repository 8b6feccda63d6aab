/*
 * Adapts one ModuleHost to the family-neutral ModuleDriver calls. The constructor starts the
 * module and copies its host pins. setNumber and setStreaming become storage writes and status
 * events queued on the host, and run advances one block. Statuses the module sends for audio
 * outputs arrive through the host's status listener into incoming_. run swaps them into
 * lastBlock_, so visitSent sees what was sent before and during the last block.
 */
#include "host/opcode/opcode_driver.h"

#include <algorithm>
#include <stdexcept>

#include "host/core/pin_types.h"
#include "host/opcode/check_failures.h"

namespace standin {

OpcodeDriver::OpcodeDriver(std::shared_ptr<ClassicLibrary> library, DriverOptions options) : ModuleDriver(options) {
    ModuleOptions o;
    o.sampleRate = options.sampleRate;
    o.blockSize = options.maxBlockSize;
    // Calls are not logged, so long runs keep no growing call list.
    o.logCalls = false;
    host_ = std::make_unique<ModuleHost>(std::move(library), o);
    host_->setStatusListener([this](int pin, int status, std::int64_t clock) {
        if (host_->pin(pin).direction != direction::Out || host_->pin(pin).datatype != datatype::Audio) return;
        SentOutput sent;
        sent.kind = SentOutput::Streaming;
        sent.pin = pin;
        // The listener gets an absolute sample clock. It becomes an offset from the block start
        // that run recorded, held in 0 .. maxBlockSize. Example: blockStart_ 128 and clock 150
        // give 22, and a clock before the block gives 0.
        const int64_t offset = std::clamp<int64_t>(clock - blockStart_, 0, options_.maxBlockSize);
        sent.offset = static_cast<int32_t>(offset);
        sent.streaming = status == STATUS_STREAMING;
        incoming_.push_back(sent);
    });
    if (!host_->start()) throw std::runtime_error("the classic module does not start");
    for (int p = 0; p < host_->pinCount(); ++p) pins_.push_back(host_->pin(p));
}

void OpcodeDriver::setNumber(int32_t pin, double value, int32_t offset) {
    if (pin < 0 || pin >= host_->pinCount() || host_->pin(pin).direction == direction::Out) return;
    // The one-change status follows only a value that was written, since setValue refuses audio
    // pins and pins without storage. A negative offset is raised to 0, which is the current clock.
    if (host_->setValue(pin, value)) host_->setInputStatus(pin, STATUS_ONE_CHANGE, std::max(offset, 0));
}

void OpcodeDriver::setStreaming(int32_t pin, bool on, int32_t offset) {
    if (pin < 0 || pin >= host_->pinCount()) return;
    host_->setInputStatus(pin, on ? STATUS_STREAMING : STATUS_QUIET, std::max(offset, 0));
}

void OpcodeDriver::run(int32_t frames) {
    blockStart_ = host_->sampleClock();
    host_->runBlock(std::clamp(frames, 1, options_.maxBlockSize));
    // The swap hands the collected statuses to visitSent and reuses the old vector, emptied, for
    // the next block.
    lastBlock_.swap(incoming_);
    incoming_.clear();
}

void OpcodeDriver::visitSent(const std::function<void(const SentOutput&)>& visit) const {
    for (const SentOutput& sent : lastBlock_) visit(sent);
}

std::vector<std::string> OpcodeDriver::takeContractFailures() {
    std::vector<std::string> out;
    for (const CheckFailure& f : takeCheckFailures())
        out.push_back(f.expression + " at " + f.file + ":" + std::to_string(f.line));
    return out;
}

}  // namespace standin
