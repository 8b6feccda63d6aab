#pragma once
// Modules of any plug-in family wired into one patch, each behind its
// family's ModuleDriver. Modules run in the host core's run order
// (host/core/run_order.h): each after the modules that feed it, ties in the
// order they were added.
//
// Within a block:
// - An audio input that is fed from outside or wired to audio outputs starts
//   the block at silence; each feed writes it, then every output wired to it
//   is added just before its module runs.
// - A fed input streams from the first block on.
// - A value a module sent becomes a new value, at the same block position,
//   of every input wired to that output (bytes as bytes, a number as a
//   number); a streaming change of an audio output becomes a streaming change
//   of every audio input wired to it.
// - A wire back to a module that already ran in the block (a loop) delivers
//   in the next block, at its start; its audio is the previous block's.
// - A module that does not run (asleep) keeps its outputs at their last
//   sample: its driver holds them.
//
// The data path: the record each driver keeps of what its module sent in the
// last block (ModuleDriver::visitSent; for the factory family, the call
// record of its AudioHostStub) is also the patch's data bus. A frame a module
// sends is copied once, into that record, as the module hands it to the host;
// deliver() then gives it to every input wired to it. A module later in the
// run order reads it in place: the target's event list points at the bytes in
// the sender's record (ModuleDriver::lendBlob), which nothing changes or drops
// before the target ran, since a driver drops its records of a block no
// earlier than its module's next block. A wire back copies the frame: it is
// read in the next block, and a caller may drop the records between blocks.
// So the host copies a frame once; the receiving pin takes its own copy while
// its module runs. A run() that throws makes the modules it did not reach
// copy what they were lent, so the patch stays usable.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/core/module_driver.h"

namespace standin {

class PatchModel {
public:
    // Fills n samples of an external audio source.
    using AudioSource = std::function<void(float* out, int32_t n)>;

    int32_t add(std::unique_ptr<ModuleDriver> module);
    // Audio to audio (both pins have buffers) or value to value. Throws
    // std::invalid_argument for a module not in the patch or an audio pin
    // wired to a value pin.
    void connect(int32_t from, int32_t outPin, int32_t to, int32_t inPin);
    // Feeds an audio input from outside. Throws std::invalid_argument when
    // the pin has no audio buffer.
    void feed(int32_t module, int32_t inPin, AudioSource source);

    // Runs one block of n samples (0: nothing runs); `afterModule` is called
    // with each module's index right after it ran, `beforeModule` right
    // before: between the two runs only the module's own call (its library's
    // code), which a caller may bracket so. Throws std::invalid_argument when
    // n exceeds a module's largest block.
    void run(int32_t n, const std::function<void(int32_t module)>& afterModule = {},
             const std::function<void(int32_t module)>& beforeModule = {});

    ModuleDriver& module(int32_t index) { return *modules_.at(static_cast<size_t>(index)); }
    const ModuleDriver& module(int32_t index) const { return *modules_.at(static_cast<size_t>(index)); }
    size_t size() const { return modules_.size(); }

private:
    struct Connection {
        int32_t from, outPin, to, inPin;
        bool audio;
    };
    struct Feed {
        int32_t module, pin;
        AudioSource source;
        bool started = false;
    };

    void checkModule(int32_t index) const;
    void computeOrder();
    void deliver(int32_t self, int32_t n);

    std::vector<std::unique_ptr<ModuleDriver>> modules_;
    std::vector<Connection> connections_;
    std::vector<Feed> feeds_;
    std::vector<int32_t> order_;  // modules in running order
    std::vector<int32_t> rank_;   // position of each module in order_
    bool orderDirty_ = true;
};

}  // namespace standin
