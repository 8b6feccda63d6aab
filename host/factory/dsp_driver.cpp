/*
 * Adapts one DspInstance to the ModuleDriver calls. Numbers are converted according to the pin's
 * datatype into the instance's typed events. run() brackets each block's host records with two
 * indices, so visitSent reports only that block's Output and Streaming records.
 * forgetReportedRecords erases the reported prefix of the instance's record log and resets both
 * indices; with keepRecords(false), every block does this first.
 */
#include "host/factory/dsp_driver.h"

#include <algorithm>
#include <cmath>

#include "host/core/pin_types.h"

namespace standin {

namespace {
int32_t saturatingInt(double v) {
    // NaN fails v == v and gives 0.
    if (!(v == v)) return 0;
    // Out-of-range values clamp rather than convert, so 3e9 gives INT32_MAX; the cast truncates
    // toward zero, so -2.7 gives -2.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

DspDriver::DspDriver(const FactoryLibrary& library, const std::string& id, int32_t subtype, DriverOptions options,
                     const std::vector<PinDescription>& registeredPins)
    : ModuleDriver(options) {
    DspOptions dsp;
    dsp.sampleRate = options.sampleRate;
    dsp.maxBlockSize = options.maxBlockSize;
    dsp.subtype = subtype;
    instance_ = std::make_unique<DspInstance>(library, id, dsp);
    // The description's audio pins already have buffers from DspInstance, but registered pins get
    // theirs here.
    if (const ModuleDescription* d = instance_->description()) {
        pins_ = d->pins;
    } else {
        pins_ = registeredPins;
        for (const PinDescription& p : pins_)
            if (p.datatype == datatype::Audio) instance_->addAudioPin(p.index);
    }
}

DspDriver::DspDriver(const FactoryLibrary& library, const std::string& id, const DspOptions& options)
    : ModuleDriver(DriverOptions{options.sampleRate, options.maxBlockSize}),
      instance_(std::make_unique<DspInstance>(library, id, options)) {
    if (const ModuleDescription* d = instance_->description()) pins_ = d->pins;
}

void DspDriver::setNumber(int32_t pin, double value, int32_t offset) {
    const auto found = std::find_if(pins_.begin(), pins_.end(), [&](const PinDescription& p) { return p.index == pin; });
    // A pin listed nowhere is treated as a float pin.
    const int32_t type = found == pins_.end() ? datatype::Float : found->datatype;
    switch (type) {
        case datatype::Float: instance_->setFloat(pin, static_cast<float>(value), offset); break;
        case datatype::Int:
        case datatype::List: instance_->setInt(pin, saturatingInt(value), offset); break;
        // Both NaN and 0 set false; any other number sets true.
        case datatype::Bool: instance_->setBool(pin, value == value && value != 0.0, offset); break;
        default: break;  // audio travels in buffers; text and blobs are no numbers
    }
}

void DspDriver::setText(int32_t pin, const std::u16string& text, int32_t offset) { instance_->setText(pin, text, offset); }

void DspDriver::setBlob(int32_t pin, const std::vector<uint8_t>& bytes, int32_t offset) {
    instance_->setValue(pin, bytes, offset);
}

void DspDriver::setStreaming(int32_t pin, bool on, int32_t offset) { instance_->setStreaming(pin, on, offset); }

void DspDriver::run(int32_t frames) {
    if (!keepRecords_) forgetReportedRecords();
    // Frames are clamped into 1..maxBlockSize, so 0 frames runs a one-sample block and
    // DspInstance::run never throws for range.
    instance_->run(std::clamp(frames, 1, options_.maxBlockSize));
    // The new block's records span from the old reported count to the new size. For example, if 3
    // were reported and the block adds 2, the span is [3, 5).
    blockRecords_ = reportedRecords_;
    reportedRecords_ = instance_->host().records.size();
}

void DspDriver::visitSent(const std::function<void(const SentOutput&)>& visit) const {
    const auto& records = instance_->host().records;
    // The size check keeps the loop inside the log if records were erased through
    // instance().host().
    for (size_t r = blockRecords_; r < reportedRecords_ && r < records.size(); ++r) {
        const HostRecord& record = records[r];
        SentOutput sent;
        sent.pin = record.pinIndex;
        sent.offset = record.blockPosition;
        if (record.kind == HostRecord::Output) {
            sent.kind = SentOutput::Value;
            // The pointer refers to the record's own bytes and stays valid until that record is
            // erased.
            sent.bytes = &record.bytes;
        } else if (record.kind == HostRecord::Streaming) {
            sent.kind = SentOutput::Streaming;
            sent.streaming = record.streaming != 0;
        } else {
            // Sleep requests and countdown loads are not reported as sent output.
            continue;
        }
        visit(sent);
    }
}

void DspDriver::forgetReportedRecords() {
    auto& records = instance_->host().records;
    // Only the reported prefix is erased; min keeps the range inside a log shorter than the count.
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(std::min(reportedRecords_, records.size())));
    blockRecords_ = 0;
    reportedRecords_ = 0;
}

}  // namespace standin
