/*
 * Wires ModuleDrivers into one patch and runs it block by block. add, connect and feed record
 * modules, wires and outside sources, and the first two mark the run order stale. run recomputes
 * the order when needed, silences and fills audio inputs, then runs each module in order. Before
 * each module runs, its wired audio is summed into it; after it runs, deliver hands what it sent
 * to wired inputs. rank_ lets deliver tell a wire forward from a wire back.
 */
#include "host/core/patch_model.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "host/core/run_order.h"

namespace standin {

// The returned index is the module's position in modules_ and the handle every other call takes.
int32_t PatchModel::add(std::unique_ptr<ModuleDriver> module) {
    if (!module) throw std::invalid_argument("a patch module needs a driver");
    modules_.push_back(std::move(module));
    orderDirty_ = true;
    return static_cast<int32_t>(modules_.size() - 1);
}

void PatchModel::checkModule(int32_t index) const {
    if (index < 0 || size_t(index) >= modules_.size())
        throw std::invalid_argument("module " + std::to_string(index) + " is not in the patch");
}

void PatchModel::connect(int32_t from, int32_t outPin, int32_t to, int32_t inPin) {
    checkModule(from);
    checkModule(to);
    // A pin counts as audio exactly when its driver gives it a buffer, and both ends must agree.
    const bool audio = module(from).audio(outPin) != nullptr;
    if (audio != (module(to).audio(inPin) != nullptr))
        throw std::invalid_argument("cannot connect an audio pin to a value pin");
    connections_.push_back({from, outPin, to, inPin, audio});
    orderDirty_ = true;
}

void PatchModel::feed(int32_t index, int32_t inPin, AudioSource source) {
    checkModule(index);
    if (module(index).audio(inPin) == nullptr)
        throw std::invalid_argument("pin " + std::to_string(inPin) + " of module " + std::to_string(index) +
                                    " takes no audio");
    feeds_.push_back({index, inPin, std::move(source), false});
}

// rank_ inverts order_: order_ {2,0,1} gives rank_[2]=0, rank_[0]=1 and rank_[1]=2.
void PatchModel::computeOrder() {
    std::vector<std::pair<int32_t, int32_t>> wires;
    for (const Connection& c : connections_) wires.emplace_back(c.from, c.to);
    order_ = runOrder(static_cast<int32_t>(modules_.size()), wires);
    rank_.assign(modules_.size(), 0);
    for (size_t k = 0; k < order_.size(); ++k) rank_[size_t(order_[k])] = static_cast<int32_t>(k);
    orderDirty_ = false;
}

void PatchModel::run(int32_t n, const std::function<void(int32_t)>& afterModule,
                     const std::function<void(int32_t)>& beforeModule) {
    // The size check runs for every module before n <= 0 returns, so an oversized block throws
    // before anything changes.
    for (const auto& m : modules_)
        if (n > m->maxBlockSize()) throw std::invalid_argument("block size out of range");
    if (n <= 0) return;
    if (orderDirty_) computeOrder();

    // Zeroing happens before the feeds write, so a fed input that is also wired gets the feed's
    // samples plus the wired outputs.
    for (const Connection& c : connections_)
        if (c.audio) std::fill_n(module(c.to).audio(c.inPin), n, 0.0f);
    for (Feed& f : feeds_) {
        f.source(module(f.module).audio(f.pin), n);
        // Streaming is switched on once, at offset 0 of the first block the feed fills.
        if (!f.started) {
            module(f.module).setStreaming(f.pin, true, 0);
            f.started = true;
        }
    }

    // next survives into the catch, which then knows which modules never ran.
    size_t next = 0;  // modules order_[0, next) have run
    try {
        for (; next < order_.size(); ++next) {
            const int32_t self = order_[next];
            // Audio from modules that already ran in this block (or, for a
            // wire back, from the previous block).
            for (const Connection& c : connections_)
                if (c.audio && c.to == self) {
                    // When the source has not run yet in this block, its buffer still holds the
                    // previous block's output.
                    const float* src = module(c.from).audio(c.outPin);
                    float* dst = module(c.to).audio(c.inPin);
                    for (int32_t k = 0; k < n; ++k) dst[k] += src[k];
                }
            if (beforeModule) beforeModule(self);
            module(self).run(n);
            if (afterModule) afterModule(self);
            deliver(self, n);
        }
    } catch (...) {
        // The modules that did not run still hold blobs lent from the
        // records of this block, which their senders drop before the next.
        for (size_t k = next; k < order_.size(); ++k) module(order_[k]).ownLentBlobs();
        throw;
    }
}

void PatchModel::deliver(int32_t self, int32_t n) {
    // Captured by value in 16 bytes, which std::function holds without
    // allocating: a block allocates nothing here.
    module(self).visitSent([this, self, n](const SentOutput& sent) {
        for (const Connection& c : connections_) {
            if (c.from != self || c.outPin != sent.pin) continue;
            const bool later = rank_[size_t(c.to)] > rank_[size_t(self)];
            // Offsets are clamped to [0, n]: a sent offset of 700 in a 512-sample block arrives at
            // 512. A wire back always arrives at 0.
            const int32_t when = later ? std::clamp(sent.offset, int32_t(0), n) : 0;
            ModuleDriver& target = module(c.to);
            // Streaming changes reach only audio connections, and values only value connections.
            if (sent.kind == SentOutput::Streaming) {
                if (c.audio) target.setStreaming(c.inPin, sent.streaming, when);
            } else if (!c.audio) {
                // A number is always passed by value. Bytes are lent to a later module and copied
                // for a wire back. A value with neither a number nor bytes delivers nothing.
                if (sent.isNumber)
                    target.setNumber(c.inPin, sent.number, when);
                else if (sent.bytes && later)
                    target.lendBlob(c.inPin, *sent.bytes, when);  // read before the sender runs again
                else if (sent.bytes)
                    target.setBlob(c.inPin, *sent.bytes, when);  // a wire back: read next block, records may go first
            }
        }
    });
}

}  // namespace standin
