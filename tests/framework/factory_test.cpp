// The entry point, the factory and object identity, through the built
// libraries' binary interface.
#include <cstdlib>
#include <cstring>

#include "host/core/built_libraries.h"
#include "probe_fixture.h"

#include "plugin_framework/wire/imp_plugin.h"
#if defined(QSM_PE_LOADER)
#include "host/pe/stand_ins.h"
#endif

namespace {

using namespace gmpi;
using standin::FactoryLibrary;
using standin::wire;

FactoryLibrary& pack() {
    static FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

TEST(FactoryEntry, GetFactoryReturnsTheSameFactoryEveryTime) {
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(pack().entry()(&first), RC_OK);
    EXPECT_EQ(pack().entry()(&second), RC_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

TEST(FactoryEntry, FactoryAnswersItsIdsOnly) {
    IMpUnknown* unknown = nullptr;
    ASSERT_EQ(pack().entry()(reinterpret_cast<void**>(&unknown)), RC_OK);
    for (const MpGuid& id : {MP_IID_FACTORY2, MP_IID_FACTORY, MP_IID_UNKNOWN}) {
        void* out = nullptr;
        EXPECT_EQ(unknown->queryInterface(id, &out), RC_OK);
        EXPECT_EQ(out, unknown);
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->queryInterface(MP_IID_PLUGIN, &out), RC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

TEST(FactoryEntry, ReleaseNeverDestroysTheFactory) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pack().factory()->release(), 1);
    EXPECT_EQ(pack().factory()->addRef(), 1);
    int32_t version = 0;
    EXPECT_EQ(pack().factory()->describeBuild(&version, 0, nullptr), RC_OK);
    EXPECT_EQ(version, 30800);
}

TEST(FactoryEntry, DescribeBuildNeverWritesPastItsCapacity) {
    WChar16 text[128];
    int32_t version = 0;
    ASSERT_EQ(pack().factory()->describeBuild(&version, 128, text), RC_OK);
    EXPECT_EQ(version, 30800);
    std::u16string full(reinterpret_cast<const char16_t*>(text));
    EXPECT_NE(full.find(u"1916"), std::u16string::npos);
    ASSERT_GE(full.size(), 10u);
    EXPECT_EQ(full.substr(full.size() - 10), u" (Release)");

    struct Case { int32_t capacity; size_t written; };
    for (Case c : {Case{1, 0}, Case{5, 4}, Case{int32_t(full.size()), full.size() - 1}, Case{int32_t(full.size() + 1), full.size()}}) {
        WChar16 room[130];
        for (auto& u : room) u = 0x7777;
        version = 0;
        EXPECT_EQ(pack().factory()->describeBuild(&version, c.capacity, room + 1), RC_OK);
        EXPECT_EQ(version, 30800);
        EXPECT_EQ(room[0], 0x7777) << "capacity " << c.capacity;
        EXPECT_EQ(room[1 + c.written], 0) << "capacity " << c.capacity;
        EXPECT_EQ(std::memcmp(room + 1, text, c.written * 2), 0);
        EXPECT_EQ(room[1 + c.capacity], 0x7777) << "capacity " << c.capacity;
    }
    WChar16 untouched = 0x7777;
    EXPECT_EQ(pack().factory()->describeBuild(&version, 0, &untouched), RC_OK);
    EXPECT_EQ(pack().factory()->describeBuild(&version, -3, &untouched), RC_OK);
    EXPECT_EQ(untouched, 0x7777);
}

TEST(FactoryEntry, UnregisteredKeysAreUnsupported) {
    // Exact, case-sensitive (subtype, id) keys: near misses are not found.
    struct Case { std::u16string id; int32_t subtype; };
    for (const Case& c : {Case{u"Delay", REG_DSP}, Case{u"framedelay", REG_DSP}, Case{u"FrameDela", REG_DSP},
                          Case{u"", REG_DSP}, Case{u"Audio2FFT", REG_GUI}, Case{u"NoSuchModule", REG_GUI_GFX}}) {
        IMpUnknown* out = reinterpret_cast<IMpUnknown*>(1);
        EXPECT_EQ(pack().factory()->createAttached(wire(c.id), c.subtype, nullptr, &out), RC_UNSUPPORTED);
        EXPECT_EQ(out, nullptr);
        out = reinterpret_cast<IMpUnknown*>(1);
        EXPECT_EQ(pack().factory()->createDetached(wire(c.id), c.subtype, &out), RC_UNSUPPORTED);
        EXPECT_EQ(out, nullptr);
    }
}

// A host that answers no interface and counts the references it is given.
class HostOfNoInterface : public IMpUnknown {
public:
    int32_t MP_STDCALL queryInterface(const MpGuid&, void** out) override {
        if (out) *out = nullptr;
        return RC_UNSUPPORTED;
    }
    int32_t MP_STDCALL addRef() override { return ++references; }
    int32_t MP_STDCALL release() override { return --references; }
    int32_t references = 1;
};

// The heap blocks a Windows build holds (the PE loader's C runtime counts
// them); 0 where the library is a Linux one (there the sanitizer build's
// leak check finds what stays).
int64_t windowsHeapBlocks() {
#if defined(QSM_PE_LOADER)
    return pe::heapBlocksInUse();
#else
    return 0;
#endif
}

TEST(FactoryEntry, GuiObjectWhoseHostAnswersNothingIsReleasedAndCreationFails) {
    // Each GUI object asks its host for the GUI host interface while it is
    // handed the host, and throws when there is none: the throw unwinds out
    // of the object into the factory, which catches it, releases the new
    // object and answers "failed".
    const bool windowsBuild = pack().path().size() > 4 && pack().path().compare(pack().path().size() - 4, 4, ".dll") == 0;
    int checked = 0;
    for (const standin::ModuleDescription* d : standin::allModuleDescriptions()) {
        if (d->subtype != REG_GUI || d->id.rfind("Probe", 0) == 0) continue;
        const std::u16string id = standin::toUtf16(d->id);
        HostOfNoInterface host;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The first attempt may leave what a library keeps once made
            // (the C++ runtime's per-thread exception records).
            const int64_t blocksBefore = windowsHeapBlocks();
            IMpUnknown* out = reinterpret_cast<IMpUnknown*>(1);
            EXPECT_EQ(pack().factory()->createAttached(wire(id), REG_GUI, &host, &out), RC_FAILED) << d->id;
            EXPECT_EQ(out, nullptr) << d->id;
            EXPECT_EQ(host.references, 1) << d->id << ": the failed object keeps no reference to its host";
            if (attempt > 0) {
                EXPECT_EQ(windowsHeapBlocks(), blocksBefore) << d->id << ": the failed object was not freed";
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 5) << "every REG_GUI module of the pack";
    if (windowsBuild) {
        EXPECT_GT(windowsHeapBlocks(), 0) << "the DLL's heap is counted";
    }
}

using ProbeFactory = probe::ProbeTest;

TEST_F(ProbeFactory, WindowsRunsLoadTheProbesWindowsBuild) {
    // The win32.* runs drive the DLL built from the same sources, so the
    // block, sleep, pin and factory cases run Windows code.
    if (!std::getenv("QSM_WIN32_DLL_DIR")) GTEST_SKIP() << "a run on the Linux builds";
    const std::string& path = library().path();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".dll") << path;
}

TEST_F(ProbeFactory, FirstRegistrationOfAKeyWins) {
    // "Probe" is registered twice; the second row (whose class throws) is ignored.
    IMpUnknown* out = nullptr;
    ASSERT_EQ(library().factory()->createDetached(wire(u"Probe"), REG_DSP, &out), RC_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->release(), 0);
}

TEST_F(ProbeFactory, ThrowingConstructorGivesFailedAndNoObject) {
    IMpUnknown* out = reinterpret_cast<IMpUnknown*>(1);
    EXPECT_EQ(library().factory()->createAttached(wire(u"ProbeThrows"), REG_DSP, nullptr, &out), RC_FAILED);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<IMpUnknown*>(1);
    EXPECT_EQ(library().factory()->createDetached(wire(u"ProbeThrows"), REG_DSP, &out), RC_FAILED);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ProbeFactory, EmptyCreateFunctionIsUnsupported) {
    IMpUnknown* out = reinterpret_cast<IMpUnknown*>(1);
    EXPECT_EQ(library().factory()->createAttached(wire(u"ProbeEmpty"), REG_DSP, nullptr, &out), RC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ProbeFactory, FailedHostStepReleasesTheNewObject) {
    resetTrace();
    standin::AudioHostStub host;
    IMpUnknown* out = reinterpret_cast<IMpUnknown*>(1);
    EXPECT_EQ(library().factory()->createAttached(wire(u"ProbeHostThrows"), REG_DSP, &host, &out), RC_FAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(trace(), "constructed;destroyed;");
}

TEST_F(ProbeFactory, DspObjectAnswersBothInterfacesWithCountedReferences) {
    standin::AudioHostStub host;
    IMpUnknown* object = nullptr;
    ASSERT_EQ(library().factory()->createAttached(wire(u"Probe"), REG_DSP, &host, &object), RC_OK);
    EXPECT_EQ(host.refCount(), 2) << "the object keeps one reference to its host";

    void* primary = nullptr;
    void* second = nullptr;
    void* unknown = nullptr;
    ASSERT_EQ(object->queryInterface(MP_IID_PLUGIN, &primary), RC_OK);
    ASSERT_EQ(object->queryInterface(MP_IID_PLUGIN2, &second), RC_OK);
    ASSERT_EQ(object->queryInterface(MP_IID_UNKNOWN, &unknown), RC_OK);
    EXPECT_EQ(primary, static_cast<void*>(object));
    EXPECT_EQ(unknown, static_cast<void*>(object));
    EXPECT_NE(second, primary);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->queryInterface(MP_IID_AUDIO_HOST, &none), RC_UNSUPPORTED);
    EXPECT_EQ(none, nullptr);

    auto* plugin = static_cast<IMpPlugin*>(primary);
    auto* plugin2 = static_cast<IMpPlugin2*>(second);
    EXPECT_EQ(plugin->auxCall(1, 2, 3), 0);
    EXPECT_EQ(plugin2->auxCall(1, 2, 3), 0);
    EXPECT_EQ(plugin->prepare(), RC_OK);
    EXPECT_EQ(plugin2->attachPinBuffer(99, nullptr), RC_FAILED);

    // One reference from creation and three from the queries.
    EXPECT_EQ(plugin2->release(), 3);
    EXPECT_EQ(plugin->release(), 2);
    EXPECT_EQ(plugin->addRef(), 3);
    EXPECT_EQ(plugin->release(), 2);
    EXPECT_EQ(object->release(), 1);
    resetTrace();
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(trace(), "destroyed;");
    EXPECT_EQ(host.refCount(), 1) << "the host reference is released with the object";
}

TEST_F(ProbeFactory, ObjectWithoutAudioHostSkipsHostCalls) {
    standin::DspOptions options;
    options.answersAudioHost = false;
    auto p = makeProbe(options);
    p->setInt(probe::Command, 6);     // transmit an int
    p->setInt(probe::Command, 4, 3);  // announce not streaming
    p->setInt(probe::Command, 8, 5);  // query the sample rate
    p->setFloat(probe::FloatIn, 1.5f, 7);
    p->run(16);
    EXPECT_TRUE(p->host().records.empty());
    EXPECT_NE(trace().find("rate=-1.0"), std::string::npos) << trace();
}

TEST_F(ProbeFactory, ExceptionsInsideRunBlockStayInside) {
    auto p = makeProbe();
    p->setInt(probe::Command, 9, 2);
    EXPECT_NO_THROW(p->run(16));
    p->setFloat(probe::FloatIn, 2.0f, 0);
    p->run(16);
    EXPECT_EQ(p->records(standin::HostRecord::Output, probe::FloatOut).size(), 1u);
}

TEST(SpectralPack, LoadsThroughTheStandInHost) {
    // The deliverable answers MP_GetFactory and creates what the stand-in
    // knows of it; ids that are not registered are reported as such.
    for (const standin::ModuleDescription* d : standin::allModuleDescriptions()) {
        if (d->id.rfind("Probe", 0) == 0) continue;  // the probe library's own
        EXPECT_TRUE(pack().hasModule(standin::toUtf16(d->id), d->subtype)) << d->id;
    }
}

}  // namespace
