// A DSP object's primary interface (IMpPlugin) driven through its own slots:
// one module of each kind of the spectral pack (analysis, frame operator,
// resynthesis, display half, generator) run block by block through
// IMpPlugin's prepare, attachPinBuffer, runBlock and auxCall, and the same
// modules through IMpPlugin2's, with the same input. Both must give the host
// exactly the same calls and the same audio.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/factory/audio_host_stub.h"
#include "host/factory/event_list.h"
#include "host/factory/factory_library.h"
#include "host/factory/module_description.h"
#include "plugin_framework/wire/imp_plugin.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

using namespace gmpi;
using standin::HostRecord;

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

constexpr int32_t kBlock = 500;

// One DSP object driven only through the slots of Interface (IMpPlugin or
// IMpPlugin2): its audio pins get buffers of their own before every block,
// its inputs their default values in the first block.
template <class Interface>
class SlotDriven {
public:
    SlotDriven(const std::string& id, const MpGuid& iid) : id_(id) {
        description_ = standin::findModuleDescription(id);
        const std::u16string wide = standin::toUtf16(id);
        IMpUnknown* object = nullptr;
        EXPECT_EQ(pack().factory()->createAttached(standin::wire(wide), REG_DSP, &host_, &object), RC_OK) << id;
        if (!object || !description_) return;
        void* answer = nullptr;
        EXPECT_EQ(object->queryInterface(iid, &answer), RC_OK) << id;
        EXPECT_EQ(object->release(), 1) << id << ": the query's reference remains";
        plugin_ = static_cast<Interface*>(answer);
        if (!plugin_) return;
        EXPECT_EQ(plugin_->prepare(), RC_OK) << id;
        for (const auto& pin : description_->pins) {
            if (pin.datatype == DT_FSAMPLE) audio_[pin.index].assign(kBlock, 0.0f);
            if (pin.direction == DR_INPUT && pin.datatype != DT_FSAMPLE)
                events_.value(0, pin.index, standin::encodePinValue(pin.datatype, pin.defaultValue));
        }
    }
    ~SlotDriven() {
        if (!plugin_) return;
        // Slots of either interface that act on the whole object.
        EXPECT_EQ(plugin_->auxCall(1, 2, 3), 0) << id_;
        EXPECT_EQ(plugin_->attachPinBuffer(999, audio_.empty() ? nullptr : audio_.begin()->second.data()), RC_FAILED)
            << id_ << ": a pin index no pin has";
        EXPECT_EQ(plugin_->addRef(), 2) << id_;
        EXPECT_EQ(plugin_->release(), 1) << id_;
        EXPECT_EQ(plugin_->release(), 0) << id_ << ": the last reference destroys the object";
        EXPECT_EQ(host_.refCount(), 1) << id_ << ": the object released its host";
    }
    SlotDriven(const SlotDriven&) = delete;
    SlotDriven& operator=(const SlotDriven&) = delete;

    bool ready() const { return plugin_ != nullptr; }
    std::vector<float>& audio(int32_t pin) { return audio_.at(pin); }
    standin::EventList& events() { return events_; }
    const standin::CallLog<HostRecord>& records() const { return host_.records; }

    // One block; the outputs the object sent during it.
    std::vector<HostRecord> run() {
        const size_t first = host_.records.size();
        for (auto& [pin, buffer] : audio_) EXPECT_EQ(plugin_->attachPinBuffer(pin, buffer.data()), RC_OK) << id_;
        plugin_->runBlock(kBlock, events_.link());
        events_.clear();
        ++host_.currentBlock;
        std::vector<HostRecord> sent;
        for (size_t i = first; i < host_.records.size(); ++i)
            if (host_.records[i].kind == HostRecord::Output) sent.push_back(host_.records[i]);
        return sent;
    }

private:
    std::string id_;
    const standin::ModuleDescription* description_ = nullptr;
    standin::AudioHostStub host_;
    Interface* plugin_ = nullptr;
    std::map<int32_t, std::vector<float>> audio_;
    standin::EventList events_;
};

// Frames sent on `pin` passed on to `to`'s pin `input` at the same positions.
template <class Interface>
void pass(const std::vector<HostRecord>& sent, int32_t pin, SlotDriven<Interface>& to, int32_t input) {
    for (const HostRecord& r : sent)
        if (r.pinIndex == pin) to.events().value(r.blockPosition, input, r.bytes);
}

struct ChainRun {
    std::vector<HostRecord> records[5];  // each module's calls into its host
    std::vector<float> sound;            // the resynthesis's audio, every block
};

// Audio2FFT -> Amp -> FFT2Audio, with SpAnalyzer on Amp's frames, and
// SpecGen on its own, for 40 blocks of a sine.
template <class Interface>
ChainRun runAll(const MpGuid& iid) {
    SlotDriven<Interface> analysis("Audio2FFT", iid), amp("Amp", iid), synthesis("FFT2Audio", iid),
        display("SpAnalyzer", iid), generator("SpecGen", iid);
    ChainRun run;
    if (!analysis.ready() || !amp.ready() || !synthesis.ready() || !display.ready() || !generator.ready()) return run;
    display.events().intValue(0, 1, 4);   // refresh: every frame
    generator.events().intValue(0, 0, 1);  // run
    std::fill(amp.audio(1).begin(), amp.audio(1).end(), 0.5f);  // gain
    int64_t sample = 0;
    for (int block = 0; block < 40; ++block) {
        for (float& x : analysis.audio(0)) x = 0.5f * float(std::sin(0.05 * double(sample++)));
        const auto frames = analysis.run();
        pass(frames, 5, amp, 0);
        const auto scaled = amp.run();
        pass(scaled, 3, synthesis, 0);
        pass(scaled, 3, display, 0);
        synthesis.run();
        display.run();
        generator.run();
        run.sound.insert(run.sound.end(), synthesis.audio(1).begin(), synthesis.audio(1).end());
    }
    SlotDriven<Interface>* modules[5] = {&analysis, &amp, &synthesis, &display, &generator};
    for (int i = 0; i < 5; ++i) run.records[i].assign(modules[i]->records().begin(), modules[i]->records().end());
    return run;
}

TEST(PrimaryInterface, DrivesEachKindOfModuleAsTheSecondInterfaceDoes) {
    const ChainRun primary = runAll<IMpPlugin>(MP_IID_PLUGIN);
    const ChainRun second = runAll<IMpPlugin2>(MP_IID_PLUGIN2);
    const char* names[5] = {"Audio2FFT", "Amp", "FFT2Audio", "SpAnalyzer", "SpecGen"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(primary.records[i].size(), second.records[i].size());
        for (size_t r = 0; r < primary.records[i].size(); ++r) {
            const HostRecord& a = primary.records[i][r];
            const HostRecord& b = second.records[i][r];
            EXPECT_TRUE(a.kind == b.kind && a.block == b.block && a.blockPosition == b.blockPosition &&
                        a.pinIndex == b.pinIndex && a.streaming == b.streaming && a.bytes == b.bytes)
                << "call " << r;
        }
    }
    // Each module did its work: frames came out of every frame source and
    // the resynthesis sounds.
    for (int i : {0, 1, 3, 4}) {
        size_t outputs = 0;
        for (const HostRecord& r : primary.records[i]) outputs += r.kind == HostRecord::Output && r.bytes.size() > 8;
        EXPECT_GT(outputs, 3u) << names[i];
    }
    ASSERT_EQ(primary.sound.size(), second.sound.size());
    EXPECT_TRUE(primary.sound == second.sound);
    double energy = 0.0;
    for (float x : primary.sound) energy += double(x) * x;
    EXPECT_GT(energy, 100.0);
}

}  // namespace
