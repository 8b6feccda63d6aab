/*
 * Builds and runs a patch of DspDriver objects on the core PatchModel, and checks each call's
 * arguments before handing it on. Objects are added first. They are then connected or fed, naming
 * pins by index or by name, and run one block at a time. discardDeliveredRecords can be called
 * between runs to drop the records already delivered.
 */
#include "host/factory/patch.h"

#include <stdexcept>

#include "host/core/quoted_text.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

Patch::Patch(const FactoryLibrary& library, DspOptions options) : library_(library), options_(options) {}

int32_t Patch::add(const std::string& moduleId) {
    return model_.add(std::make_unique<DspDriver>(library_, moduleId, options_));
}

void Patch::connect(int32_t from, const PinKey& outRef, int32_t to, const PinKey& inRef) {
    if (from < 0 || to < 0 || size_t(from) >= size() || size_t(to) >= size())
        throw std::invalid_argument("connection names an object that is not in the patch");
    const int32_t outPin = object(from).pin(outRef), inPin = object(to).pin(inRef);
    const ModuleDescription* a = object(from).description();
    const ModuleDescription* b = object(to).description();
    const PinDescription* out = a ? a->pin(outPin) : nullptr;
    const PinDescription* in = b ? b->pin(inPin) : nullptr;
    // The direction checks run only for a module that has a description, so the pins of a module
    // without one are passed to the model unchecked.
    if (a && (!out || out->direction != gmpi::DR_OUT))
        throw std::invalid_argument("module " + quoted(object(from).id()) + " has no output pin " +
                                    std::to_string(outPin));
    if (b && (!in || in->direction != gmpi::DR_INPUT))
        throw std::invalid_argument("module " + quoted(object(to).id()) + " has no input pin " +
                                    std::to_string(inPin));
    model_.connect(from, outPin, to, inPin);
}

void Patch::feed(int32_t object, const PinKey& inRef, AudioSource source) {
    if (object < 0 || size_t(object) >= size()) throw std::invalid_argument("no such object");
    const int32_t inPin = this->object(object).pin(inRef);
    // The input is registered as an audio pin on the instance before the model starts feeding it.
    this->object(object).addAudioPin(inPin);
    model_.feed(object, inPin, std::move(source));
}

void Patch::setValue(int32_t object, const PinKey& pin, const std::vector<uint8_t>& bytes) {
    this->object(object).setValue(pin, bytes);
}

void Patch::run(int32_t n) {
    // A block of zero samples is accepted.
    if (n < 0 || n > options_.maxBlockSize) throw std::invalid_argument("block size out of range");
    model_.run(n);
}

// Each object is visited in index order; only its records that have already been reported are
// dropped.
void Patch::discardDeliveredRecords() {
    for (size_t i = 0; i < size(); ++i) driver(static_cast<int32_t>(i)).forgetReportedRecords();
}

}  // namespace standin
