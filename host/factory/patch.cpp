#include "host/factory/patch.h"

#include <algorithm>
#include <stdexcept>

#include "host/core/run_order.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

Patch::Patch(const FactoryLibrary& library, DspOptions options) : library_(library), options_(options) {}

int32_t Patch::add(const std::string& moduleId) {
    objects_.push_back(std::make_unique<DspInstance>(library_, moduleId, options_));
    recordsSeen_.push_back(0);
    orderDirty_ = true;
    return static_cast<int32_t>(objects_.size() - 1);
}

void Patch::connect(int32_t from, int32_t outPin, int32_t to, int32_t inPin) {
    if (from < 0 || to < 0 || size_t(from) >= objects_.size() || size_t(to) >= objects_.size())
        throw std::invalid_argument("connection names an object that is not in the patch");
    const ModuleDescription* a = object(from).description();
    const ModuleDescription* b = object(to).description();
    const PinDescription* out = a ? a->pin(outPin) : nullptr;
    const PinDescription* in = b ? b->pin(inPin) : nullptr;
    if (a && (!out || out->direction != gmpi::DR_OUT))
        throw std::invalid_argument(object(from).id() + " has no output pin " + std::to_string(outPin));
    if (b && (!in || in->direction != gmpi::DR_INPUT))
        throw std::invalid_argument(object(to).id() + " has no input pin " + std::to_string(inPin));
    const bool audio = object(from).hasAudioPin(outPin);
    if (audio != object(to).hasAudioPin(inPin))
        throw std::invalid_argument("cannot connect an audio pin to a value pin");
    connections_.push_back({from, outPin, to, inPin, audio});
    orderDirty_ = true;
}

void Patch::feed(int32_t object, int32_t inPin, AudioSource source) {
    if (object < 0 || size_t(object) >= objects_.size()) throw std::invalid_argument("no such object");
    this->object(object).addAudioPin(inPin);
    feeds_.push_back({object, inPin, std::move(source), false});
}

void Patch::setValue(int32_t object, int32_t pin, const std::vector<uint8_t>& bytes) {
    this->object(object).setValue(pin, bytes);
}

void Patch::computeOrder() {
    std::vector<std::pair<int32_t, int32_t>> wires;
    for (auto& c : connections_) wires.emplace_back(c.from, c.to);
    order_ = runOrder(static_cast<int32_t>(objects_.size()), wires);
    rank_.assign(objects_.size(), 0);
    for (size_t k = 0; k < order_.size(); ++k) rank_[size_t(order_[k])] = static_cast<int32_t>(k);
    orderDirty_ = false;
}

void Patch::run(int32_t n) {
    if (orderDirty_) computeOrder();
    // Audio inputs that are connected start from silence each block and sum
    // what their sources give.
    for (auto& c : connections_)
        if (c.audio) std::fill(audio(c.to, c.inPin), audio(c.to, c.inPin) + n, 0.0f);
    for (auto& f : feeds_) {
        f.source(audio(f.object, f.pin), n);
        if (!f.started) {
            object(f.object).setStreaming(f.pin, true, 0);
            f.started = true;
        }
    }

    for (const int32_t self : order_) {
        const size_t i = static_cast<size_t>(self);
        DspInstance& current = *objects_[i];
        // Audio from objects that already ran in this block (or, for a
        // connection back, from the previous block).
        for (auto& c : connections_)
            if (c.audio && c.to == self) {
                const float* src = audio(c.from, c.outPin);
                float* dst = audio(c.to, c.inPin);
                for (int32_t k = 0; k < n; ++k) dst[k] += src[k];
            }

        current.run(n);

        // Deliver what it produced to every connected input.
        auto& records = current.host().records;
        for (size_t r = recordsSeen_[i]; r < records.size(); ++r) {
            const HostRecord& rec = records[r];
            if (rec.kind != HostRecord::Output && rec.kind != HostRecord::Streaming) continue;
            for (auto& c : connections_) {
                if (c.from != self || c.outPin != rec.pinIndex) continue;
                const bool later = rank_[size_t(c.to)] > rank_[i];
                const int32_t when = later ? std::clamp(rec.blockPosition, int32_t(0), n) : 0;
                if (rec.kind == HostRecord::Output && !c.audio)
                    object(c.to).setValue(c.inPin, rec.bytes, when);
                else if (rec.kind == HostRecord::Streaming && c.audio)
                    object(c.to).setStreaming(c.inPin, rec.streaming != 0, when);
            }
        }
        recordsSeen_[i] = records.size();
    }
}

void Patch::discardDeliveredRecords() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        auto& records = objects_[i]->host().records;
        records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(recordsSeen_[i]));
        recordsSeen_[i] = 0;
    }
}

}  // namespace standin
