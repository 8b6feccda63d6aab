#pragma once
// The factory family's adapter to the host core's module driver: one
// DspInstance behind the family-neutral calls.
//
// The data path (the patch's bus, host/core/patch_model.h): a value the
// object sends is copied once, by AudioHostStub::deliverOutput, into a
// HostRecord of the instance's call record. visitSent() reports the last
// block's records with pointers to those bytes, and a blob lent to another
// DspDriver (lendBlob) goes into that object's EventList as a pointer to the
// same bytes, which its pin copies while it runs. Records of a block stay
// until this object's next block (keepRecords(false)) or until
// forgetReportedRecords(); a lent blob must have been read by then.
#include <memory>
#include <string>
#include <vector>

#include "host/core/module_driver.h"
#include "host/factory/dsp_instance.h"

namespace standin {

class DspDriver : public ModuleDriver {
public:
    // The pins are the stand-in's description of the module when it has one,
    // else `registeredPins` (what the library lists; no defaults). Throws
    // std::runtime_error when the factory does not create the object.
    DspDriver(const FactoryLibrary& library, const std::string& id, int32_t subtype, DriverOptions options,
              const std::vector<PinDescription>& registeredPins = {});

    // An object with the factory family's own options; its pins are the
    // stand-in's description of the module (none without one).
    DspDriver(const FactoryLibrary& library, const std::string& id, const DspOptions& options);

    const std::vector<PinDescription>& pins() const override { return pins_; }
    float* audio(int32_t pin) override { return instance_->audio(pin); }
    void setNumber(int32_t pin, double value, int32_t offset) override;
    void setText(int32_t pin, const std::u16string& text, int32_t offset) override;
    void setBlob(int32_t pin, const std::vector<uint8_t>& bytes, int32_t offset) override;
    void lendBlob(int32_t pin, const std::vector<uint8_t>& bytes, int32_t offset) override {
        instance_->lendValue(pin, bytes, offset);
    }
    void ownLentBlobs() override { instance_->events().ownLent(); }
    void setStreaming(int32_t pin, bool on, int32_t offset) override;
    std::vector<int32_t> wireEventKinds() const override;
    void sendWireEvent(const WireEvent& event) override;
    void sortEvents(bool sorted) override { instance_->events().sortByTime = sorted; }
    void run(int32_t frames) override;
    bool sleeping() const override { return instance_->sleeping(); }
    int32_t guardViolations() const override { return instance_->guardViolations(); }
    // The object's output and streaming records of the last block.
    void visitSent(const std::function<void(const SentOutput&)>& visit) const override;
    // Drops the host records already reported by visitSent, so that a long
    // run does not keep every frame the object ever sent.
    void forgetReportedRecords();
    // false: every block first forgets the records reported before it (a
    // long run keeps only the last block's).
    void keepRecords(bool keep) { keepRecords_ = keep; }

    DspInstance& instance() { return *instance_; }

private:
    std::unique_ptr<DspInstance> instance_;
    std::vector<PinDescription> pins_;
    size_t blockRecords_ = 0;  // the last block's records: [blockRecords_, reportedRecords_)
    size_t reportedRecords_ = 0;
    bool keepRecords_ = true;
};

}  // namespace standin
