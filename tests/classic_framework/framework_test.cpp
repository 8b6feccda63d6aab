// The opcode-interface framework seen from the host: records, exports,
// requests, start-up, pin set-up, statuses, sleep and events, through the
// stand-in opcode host loading the built libraries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "classic_sdk/se_math.h"
#include "host/core/built_libraries.h"
#include "host/opcode/check_failures.h"
#include "host/opcode/module_host.h"
#include "tests/classic_framework/test_module_codes.h"

using standin::ClassicLibrary;
using standin::HostCall;
using standin::ModuleHost;
using standin::ModuleOptions;

namespace {

std::shared_ptr<ClassicLibrary> loadLibrary(const char* path) {
    try {
        return ClassicLibrary::load(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
    }
}

std::shared_ptr<ClassicLibrary> plim() { return loadLibrary(standin::builtLibrary("Plim-wavemodifier")); }
// The test module; in the win32.* run of the 32-bit build its Windows DLL,
// built from the same sources.
std::shared_ptr<ClassicLibrary> testModule() {
#if defined(QSM_CLASSIC_TEST_MODULE_DLL)
    if (std::getenv("QSM_WIN32_DLL_DIR")) return loadLibrary(QSM_CLASSIC_TEST_MODULE_DLL);
#endif
    return loadLibrary(standin::builtLibrary("classic_test_module"));
}

std::vector<HostCall> callsWith(const ModuleHost& host, int opcode, int index = -1) {
    std::vector<HostCall> out;
    for (const HostCall& c : host.calls()) {
        if (c.opcode == opcode && (index < 0 || c.index == index)) out.push_back(c);
    }
    return out;
}

// Reports of the test module (HOST_PIN_NOTIFY with a report code as index).
std::vector<HostCall> reports(const ModuleHost& host, int code) {
    return callsWith(host, HOST_PIN_NOTIFY, code);
}

// The test module runs with its host-contract checks compiled in; every test
// that uses it expects none to fail unless it says otherwise.
class ClassicModuleHost : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& f : standin::takeCheckFailures()) {
            ADD_FAILURE() << "check failed: " << f.expression << " at " << f.file << ":" << f.line;
        }
    }

    // A started test module with the given pin table.
    std::unique_ptr<ModuleHost> started(int table, ModuleOptions options = {}) {
        auto host = std::make_unique<ModuleHost>(testModule(), options);
        EXPECT_TRUE(host->create());
        host->request(REQ_TRIPLE_NOTICE, 0, table);
        host->describePins();
        host->request(REQ_SET_SAMPLE_RATE, 0, 0, nullptr, options.sampleRate);
        host->request(REQ_SET_BLOCK_SIZE, 0, options.blockSize);
        host->request(REQ_STARTUP);
        return host;
    }
};

}  // namespace

// --- Exports and records ----------------------------------------------------

TEST(ClassicExports, GetModulePropertiesWritesVersionAlwaysAndTextsOnlyForIndexZero) {
    auto lib = plim();
    const char* sentinel = "untouched";
    struct Case {
        int index;
        int result;
        bool texts;
    };
    for (const Case c : {Case{0, 1, true}, Case{1, 0, false}, Case{-1, 0, false}, Case{7, 0, false}}) {
        SEModuleIdentity id;
        id.display_name = id.module_id = id.about_text = sentinel;
        id.unwritten[0] = id.unwritten[1] = 0x5a5a5a5a;
        id.framework_version = 0;
        EXPECT_EQ(lib->getModuleProperties(c.index, &id), c.result) << c.index;
        EXPECT_EQ(id.framework_version, 2230) << c.index;
        EXPECT_EQ(id.unwritten[0], 0x5a5a5a5a);
        EXPECT_EQ(id.unwritten[1], 0x5a5a5a5a);
        if (c.texts) {
            EXPECT_STREQ(id.display_name, "Plim-wavemodifier");
            EXPECT_STREQ(id.module_id, "Plim-wavemodifier");
            ASSERT_NE(id.about_text, nullptr);
            EXPECT_GT(std::strlen(id.about_text), 0u);
        } else {
            EXPECT_EQ(id.display_name, sentinel);
            EXPECT_EQ(id.module_id, sentinel);
            EXPECT_EQ(id.about_text, sentinel);
        }
    }
    EXPECT_EQ(lib->getModuleProperties(0, nullptr), 0);
}

TEST(ClassicExports, MakeModuleServesOnlyIndexZeroKindOne) {
    auto lib = plim();
    struct Case {
        int index, kind;
    };
    for (const Case c : {Case{0, 2}, Case{1, 1}, Case{-1, 1}, Case{0, 0}, Case{1, 2}}) {
        EXPECT_EQ(lib->makeModule(c.index, c.kind, nullptr, 0), nullptr) << c.index << "," << c.kind;
    }
    SEModuleRecord* record = lib->makeModule(0, MAKE_KIND_MODULE, nullptr, 0x1234);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dispatch(record, REQ_SHUTDOWN, 0, 0, nullptr, 0.0f), 1);
}

TEST(ClassicExports, RecordReadsBackFieldByField) {
    auto lib = plim();
    SEModuleRecord* record = lib->makeModule(0, MAKE_KIND_MODULE, nullptr, -77);
    ASSERT_NE(record, nullptr);
    unsigned char magic[4];
    std::memcpy(magic, record, 4);
    EXPECT_EQ(std::memcmp(magic, "{PES", 4), 0);
    EXPECT_EQ(record->magic, 0x5345507Bu);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->host_tag, -77);
    EXPECT_NE(record->object, nullptr);
    EXPECT_EQ(record->reserved0, 0);
    EXPECT_NE(record->dispatch, nullptr);
    EXPECT_NE(record->process, nullptr);
    EXPECT_NE(record->event, nullptr);
    for (int w : record->reserved1) EXPECT_EQ(w, 0);

    // The idle process does nothing and the host may call it before start-up.
    record->process(record->object, 0, 16);
    EXPECT_EQ(record->dispatch(record, REQ_SHUTDOWN, 0, 0, nullptr, 0.0f), 1);
}

TEST(ClassicExports, ProcessPointerInfoIsSharedAndDescribesTheStoredReference) {
    auto lib = plim();
    ModuleHost first(lib), second(lib);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    const SEProcessPointerInfo* a = first.processPointerInfo();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->pointer_address, nullptr);
    const void* first_address = a->pointer_address;
    const SEProcessPointerInfo* b = second.processPointerInfo();
    EXPECT_EQ(a, b);  // one static record per library
    EXPECT_NE(b->pointer_address, first_address);
    EXPECT_EQ(b->format, 1);
    EXPECT_EQ(b->tag, 1002);
#if defined(__i386__) || defined(_M_IX86)
    EXPECT_EQ(b->pointer_size, 8);
#endif
    // The stored reference: the current entry address first, zeros after it.
    const auto* bytes = static_cast<const unsigned char*>(b->pointer_address);
    SEProcessEntry stored;
    std::memcpy(&stored, bytes, sizeof stored);
    EXPECT_EQ(stored, second.record()->process);
    for (int i = static_cast<int>(sizeof stored); i < b->pointer_size; ++i) EXPECT_EQ(bytes[i], 0) << i;

    // The second instance's reference stays in the record until the next request.
    EXPECT_EQ(first.processPointerInfo()->pointer_address, first_address);
}

TEST(ClassicExports, RequestsOutsideTheTableDoNothing) {
    ModuleHost host(plim());
    ASSERT_TRUE(host.start());
    for (int code : {4, 5, 7, 9, 10, 11, 14, 99, -1}) EXPECT_EQ(host.request(code, 1, 2), 0) << code;
    EXPECT_EQ(host.request(REQ_NOTICE, 3), 0);
    EXPECT_EQ(host.request(REQ_TRIPLE_NOTICE, 1, 2), 0);
    host.runBlock(64);  // still alive and running
    EXPECT_GT(host.processCalls(), 0);
}

TEST(ClassicExports, DescribePinPastTheLastPinOrWithoutRecordGivesZero) {
    ModuleHost host(plim());
    ASSERT_TRUE(host.create());
    SEPinProperties props;
    std::memset(&props, 0xAB, sizeof props);
    EXPECT_EQ(host.request(REQ_DESCRIBE_PIN, 11, 0, &props), 0);
    EXPECT_EQ(host.request(REQ_DESCRIBE_PIN, -1, 0, &props), 0);
    EXPECT_EQ(host.request(REQ_DESCRIBE_PIN, 0, 0, nullptr), 0);
    // A described pin leaves the fields its module does not write as they came.
    EXPECT_EQ(host.request(REQ_DESCRIBE_PIN, 0, 0, &props), 1);
    EXPECT_STREQ(props.label, "Input");
    std::int32_t pattern;
    std::memset(&pattern, 0xAB, sizeof pattern);
    EXPECT_EQ(props.flags, pattern);
    EXPECT_EQ(props.reserved, pattern);
}

// --- Start-up and pin set-up ------------------------------------------------

namespace {

// A host of a few lines, for exact call sequences and host answers that the
// stand-in host would never give.
struct FakeHost {
    static FakeHost* current;
    std::vector<int> opcodes;
    int pin_count = 0;
    std::intptr_t block_start = 0;
    std::intptr_t clock = 0;

    static std::intptr_t callback(SEModuleRecord*, int opcode, int, int, void*, float) {
        FakeHost* h = current;
        h->opcodes.push_back(opcode);
        switch (opcode) {
            case HOST_PIN_COUNT: return h->pin_count;
            case HOST_PIN_BLOCK_START: return h->block_start;
            case HOST_SAMPLE_CLOCK: return h->clock;
            default: return 0;
        }
    }
};
FakeHost* FakeHost::current = nullptr;

// The fake host that also keeps the last CurrentSample report.
struct Capture {
    static std::intptr_t callback(SEModuleRecord*, int opcode, int index, int number, void*, float) {
        if (opcode == HOST_PIN_NOTIFY && index == REPORT_CURRENT_SAMPLE) last = number;
        return FakeHost::callback(nullptr, opcode, 0, 0, nullptr, 0.0f);
    }
    static int last;
};
int Capture::last = 0;

}  // namespace

TEST(ClassicStartup, CallbackSequenceOfTheWaveModifier) {
    auto lib = plim();
    FakeHost fake;
    fake.pin_count = 11;
    FakeHost::current = &fake;
    SEModuleRecord* record = lib->makeModule(0, MAKE_KIND_MODULE, &FakeHost::callback, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(fake.opcodes.empty());  // construction calls nothing
    record->dispatch(record, REQ_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    record->dispatch(record, REQ_SET_BLOCK_SIZE, 0, 256, nullptr, 0.0f);
    EXPECT_TRUE(fake.opcodes.empty());
    EXPECT_EQ(record->dispatch(record, REQ_STARTUP, 0, 0, nullptr, 0.0f), 0);
    // Pin count, then the process change; every pin has module storage, so no
    // buffer is asked for.
    EXPECT_EQ(fake.opcodes, (std::vector<int>{HOST_PIN_COUNT, HOST_PROCESS_CHANGED}));
    EXPECT_EQ(record->dispatch(record, REQ_SHUTDOWN, 0, 0, nullptr, 0.0f), 1);
    FakeHost::current = nullptr;
}

TEST_F(ClassicModuleHost, HostPinCountBoundsTheDescriptionsAskedFor) {
    // Fewer host pins than described pins: 0..count asked, then the last again.
    struct Case {
        int host_pins;
        std::vector<int> described;
        int set_up;
    };
    const Case cases[] = {
        {3, {0, 1, 2, 3, 2}, 3},
        {8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 7}, 8},
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 7}, 8},  // pin 8 constructed, never set up
        {0, {0, -1}, 0},
    };
    for (const Case& c : cases) {
        ModuleOptions options;
        options.hostPinCount = c.host_pins;
        auto host = std::make_unique<ModuleHost>(testModule(), options);
        ASSERT_TRUE(host->create());
        host->describePins();
        host->clearCalls();
        host->request(REQ_STARTUP);
        std::vector<int> described;
        int pins_reported = 0;
        for (const HostCall& call : host->calls()) {
            if (call.opcode != HOST_PIN_NOTIFY) continue;
            if (call.index == REPORT_DESCRIBE) described.push_back(call.number);
            // A pin constructed but never set up has no datatype.
            if (call.index >= REPORT_PIN_BASE && call.index < REPORT_PIN_CONTENT_BASE && call.number >= 0) {
                ++pins_reported;
            }
        }
        EXPECT_EQ(described, c.described) << c.host_pins;
        EXPECT_EQ(pins_reported, c.set_up) << c.host_pins;
    }
}

// Once the module has shut down (it deletes itself), the host's value
// setters write nothing: the pin storage belonged to the deleted module (the
// sanitizer build would see the write).
TEST_F(ClassicModuleHost, ValueSettersAfterShutdownWriteNothing) {
    auto host = started(CMD_TABLE_GENERAL);
    host->shutdown();
    ASSERT_FALSE(host->alive());
    for (int p = 0; p < host->pinCount(); ++p) {
        EXPECT_FALSE(host->setValue(p, 1.0)) << p;
        EXPECT_FALSE(host->setChoice(p, "a")) << p;
    }
    host->setInputStatus(0, STATUS_ONE_CHANGE);
    host->runBlock(8);
}

TEST_F(ClassicModuleHost, PinStoresByDatatype) {
    auto host = started(CMD_TABLE_GENERAL);
    struct Expect {
        int datatype;
        int store;
    };
    const Expect expected[] = {
        {DT_FSAMPLE, STORE_MODULE}, {DT_FSAMPLE, STORE_INTERNAL}, {DT_CHOICE, STORE_INTERNAL},
        {DT_REAL32, STORE_MODULE},  {DT_BYTE, STORE_INTERNAL},    {DT_WORD32, STORE_INTERNAL},
        {DT_STRING, STORE_NONE},    {DT_FSAMPLE, STORE_MODULE},
    };
    for (int i = 0; i < 8; ++i) {
        const auto r = reports(*host, REPORT_PIN_BASE + i);
        ASSERT_EQ(r.size(), 1u) << i;
        EXPECT_EQ(r[0].number, expected[i].datatype) << i;
        EXPECT_EQ(r[0].pointer, expected[i].store) << i;
        if (expected[i].store == STORE_INTERNAL && expected[i].datatype != DT_FSAMPLE) {
            EXPECT_EQ(reports(*host, REPORT_PIN_CONTENT_BASE + i)[0].number, 0) << i;  // cleared
        }
    }
    // Only the audio pin without storage asks for its buffer, once, at set-up.
    const auto buffers = callsWith(*host, HOST_PIN_BUFFER);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].index, 1);
}

TEST_F(ClassicModuleHost, UiPinsAreSkippedAndARepeatableLastPinFillsTheHostPins) {
    {
        auto host = started(CMD_TABLE_SKIP);
        ASSERT_EQ(host->pinCount(), 3);  // "Gui" stays on the GUI side
        EXPECT_EQ(host->pinByLabel("GuiKept"), 1);
        EXPECT_EQ(host->pinByLabel("Out"), 2);
        EXPECT_EQ(reports(*host, REPORT_PIN_BASE + 1)[0].number, DT_WORD32);
        EXPECT_EQ(reports(*host, REPORT_PIN_BASE + 2)[0].number, DT_FSAMPLE);
        // The output shifted down with the skip still carries the processing.
        host->fillInput(0, 0.25f);
        host->runBlock(16);
        EXPECT_FLOAT_EQ(host->buffer(2)[15], 1.25f);
    }
    {
        ModuleOptions options;
        options.hostPinCount = 5;
        auto host = started(CMD_TABLE_REPEAT, options);
        for (int i = 2; i < 5; ++i) {
            const auto r = reports(*host, REPORT_PIN_BASE + i);
            ASSERT_EQ(r.size(), 1u) << i;
            EXPECT_EQ(r[0].number, DT_FSAMPLE) << i;
            EXPECT_EQ(r[0].pointer, STORE_INTERNAL) << i;
        }
        std::vector<int> asked;
        for (const HostCall& c : callsWith(*host, HOST_PIN_BUFFER)) asked.push_back(c.index);
        EXPECT_EQ(asked, (std::vector<int>{2, 3, 4}));
    }
}

TEST_F(ClassicModuleHost, SecondStartupReplacesThePins) {
    auto host = started(CMD_TABLE_GENERAL);
    host->clearCalls();
    host->request(REQ_STARTUP);  // the sanitizer build reports a leaked first array
    EXPECT_EQ(reports(*host, REPORT_PIN_BASE + 7).size(), 1u);
    host->runBlock(32);
    EXPECT_FLOAT_EQ(host->buffer(7)[31], 1.0f);
}

TEST_F(ClassicModuleHost, PinLookupsOutsideThePinsAreInert) {
    auto host = started(CMD_TABLE_GENERAL);
    host->clearCalls();
    for (int index : {8, 100, -1}) host->request(REQ_TRIPLE_NOTICE, index, CMD_PIN_AT);
    const auto r = reports(*host, REPORT_PIN_AT);
    ASSERT_EQ(r.size(), 3u);
    for (const HostCall& c : r) EXPECT_EQ(c.pointer, 0);
    EXPECT_TRUE(callsWith(*host, HOST_PIN_STATUS).empty());
    // A status for a pin that does not exist reaches nobody.
    host->setInputStatus(50, STATUS_STREAMING);
    host->setInputStatus(-3, STATUS_STREAMING);
    host->runBlock(8);
    EXPECT_TRUE(reports(*host, REPORT_STATUS_SEEN).empty());
}

TEST(ClassicStartup, ModuleWithoutCallbackRunsWithoutPins) {
    ModuleOptions options;
    options.withCallback = false;
    ModuleHost host(plim(), options);
    ASSERT_TRUE(host.start());
    SEModuleRecord* record = host.record();
    // No pins: a status event is ignored, and the process the module chose
    // runs on the buffers the host wrote into its storage slots.
    SETimedEvent event{0, EVENT_PIN_STATUS, STATUS_STREAMING, 0, 0, 0};
    record->event(record->object, &event);
    host.fillInput(0, 1.5f);
    record->process(record->object, 0, 8);
    EXPECT_FLOAT_EQ(host.buffer(10)[7], 0.5f);
}

TEST_F(ClassicModuleHost, SampleRateAndBlockSizeIgnoreImpossibleValues) {
    auto host = started(CMD_TABLE_GENERAL, {48000.0f, 64});
    struct Case {
        float rate;
        int block;
        int want_rate;
        int want_block;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {96000.0f, 128, 96000, 128}, {std::nanf(""), 0, 96000, 128}, {inf, -5, 96000, 128},
        {-44100.0f, 32, 96000, 32},  {0.0f, 1, 96000, 1},
    };
    for (const Case& c : cases) {
        host->clearCalls();
        host->request(REQ_SET_SAMPLE_RATE, 0, 0, nullptr, c.rate);
        host->request(REQ_SET_BLOCK_SIZE, 0, c.block);
        host->request(REQ_TRIPLE_NOTICE, 0, CMD_SAMPLE_RATE);
        const auto r = reports(*host, REPORT_SAMPLE_RATE);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].number, c.want_rate) << c.rate;
        EXPECT_EQ(r[0].pointer, c.want_block) << c.block;
    }
}

namespace {

// A host that logs (opcode, index, number) of every call and reports a pin
// count that the test changes between start-ups.
struct Log {
    static std::intptr_t callback(SEModuleRecord*, int opcode, int index, int number, void*, float) {
        calls.push_back({opcode, index, number});
        return opcode == HOST_PIN_COUNT ? pin_count : 0;
    }
    static std::vector<std::array<int, 3>> calls;
    static int pin_count;
};
std::vector<std::array<int, 3>> Log::calls;
int Log::pin_count = 0;

}  // namespace

TEST(ClassicStartup, AStartupWithoutHostPinsSetsUpNone) {
    // A second start-up at which the host reports no pins keeps the pins of
    // the first but sets none of them up again: pin 0 is described, the
    // count stops the set-up, and the last description asked for is -1.
    auto lib = testModule();
    Log::pin_count = 8;
    SEModuleRecord* record = lib->makeModule(0, MAKE_KIND_MODULE, &Log::callback, 0);
    ASSERT_NE(record, nullptr);
    record->dispatch(record, REQ_STARTUP, 0, 0, nullptr, 0.0f);
    Log::pin_count = 0;
    Log::calls.clear();
    record->dispatch(record, REQ_STARTUP, 0, 0, nullptr, 0.0f);
    std::vector<int> described;
    int buffers = 0;
    for (const auto& c : Log::calls) {
        if (c[0] == HOST_PIN_NOTIFY && c[1] == REPORT_DESCRIBE) described.push_back(c[2]);
        if (c[0] == HOST_PIN_BUFFER) ++buffers;
    }
    EXPECT_EQ(described, (std::vector<int>{0, -1}));
    EXPECT_EQ(buffers, 0);  // the audio pin without storage is not set up again
    record->dispatch(record, REQ_SHUTDOWN, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(standin::takeCheckFailures().empty());
}
TEST(ClassicStartup, CurrentSampleStaysInsideTheBlock) {
    // The host answers the buffer start and the clock; the module reads its
    // input only when the clock lies inside the block.
    FakeHost fake;
    fake.pin_count = 8;
    FakeHost::current = &fake;
    auto lib = testModule();
    SEModuleRecord* record = lib->makeModule(0, MAKE_KIND_MODULE, &Capture::callback, 0);
    ASSERT_NE(record, nullptr);
    SEPinProperties props{};
    ASSERT_EQ(record->dispatch(record, REQ_DESCRIBE_PIN, 0, 0, &props, 0.0f), 1);
    float samples[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    *static_cast<float**>(props.storage) = samples;
    record->dispatch(record, REQ_SET_BLOCK_SIZE, 0, 4, nullptr, 0.0f);
    record->dispatch(record, REQ_STARTUP, 0, 0, nullptr, 0.0f);

    struct Case {
        std::intptr_t block_start, clock;
        float want;
    };
    const Case cases[] = {
        {100, 100, 0.5f}, {100, 103, 3.5f}, {100, 104, 0.0f}, {100, 99, 0.0f},
        {2147483600, -2147483600, 0.0f},  // far apart: the offset wraps
    };
    for (const Case& c : cases) {
        fake.block_start = c.block_start;
        fake.clock = c.clock;
        Capture::last = -1;
        record->dispatch(record, REQ_TRIPLE_NOTICE, 0, CMD_CURRENT_SAMPLE, nullptr, 0.0f);
        float got;
        std::memcpy(&got, &Capture::last, sizeof got);
        EXPECT_EQ(got, c.want) << c.block_start << " " << c.clock;
    }
    // The pin without storage got no buffer from this host: it reads 0.
    Capture::last = -1;
    record->dispatch(record, REQ_TRIPLE_NOTICE, 1, CMD_CURRENT_SAMPLE, nullptr, 0.0f);
    EXPECT_EQ(Capture::last, 0);
    record->dispatch(record, REQ_SHUTDOWN, 0, 0, nullptr, 0.0f);
    FakeHost::current = nullptr;
    EXPECT_TRUE(standin::takeCheckFailures().empty());
}

// --- Statuses, sleep and events --------------------------------------------

TEST_F(ClassicModuleHost, OneTimeChangeSettlesToQuietAndStreamingStays) {
    auto host = started(CMD_TABLE_GENERAL, {44100.0f, 32});
    struct Case {
        int sent;
        int seen;
        int after;
    };
    for (const Case c : {Case{STATUS_ONE_CHANGE, 1, 0}, Case{STATUS_STREAMING, 2, 2}, Case{STATUS_QUIET, 0, 0}}) {
        host->clearCalls();
        host->setInputStatus(1, c.sent);
        host->runBlock(32);
        host->request(REQ_NOTICE, 2);  // reports pin 1's status now
        const auto seen = reports(*host, REPORT_STATUS_SEEN);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].number, 1);
        EXPECT_EQ(seen[0].pointer, c.seen);
        EXPECT_EQ(reports(*host, REPORT_PIN_STATUS)[0].pointer, c.after);
        EXPECT_EQ(host->outputStatus(7), c.seen);  // echoed to the output
    }
}

TEST_F(ClassicModuleHost, SleepStopsProcessingUntilAStatusArrives) {
    auto host = started(CMD_TABLE_GENERAL, {44100.0f, 32});
    host->fillInput(0, 0.5f);
    host->setInputStatus(0, STATUS_ONE_CHANGE);
    host->runBlock(32);  // a static input: countdown of one block
    EXPECT_TRUE(host->sleeping());
    EXPECT_EQ(callsWith(*host, HOST_MAY_SLEEP).size(), 1u);
    const int calls = host->processCalls();
    host->fillInput(0, 0.75f);
    host->runBlock(32);
    host->runBlock(32);
    EXPECT_EQ(host->processCalls(), calls);
    EXPECT_FLOAT_EQ(host->buffer(7)[0], 1.5f);  // held
    host->setInputStatus(0, STATUS_STREAMING, 10);
    host->runBlock(32);
    EXPECT_FALSE(host->sleeping());
    EXPECT_FLOAT_EQ(host->buffer(7)[9], 1.5f);
    EXPECT_FLOAT_EQ(host->buffer(7)[10], 1.75f);
}

TEST_F(ClassicModuleHost, EventsCutTheBlockAndArriveAtTheirClock) {
    auto host = started(CMD_TABLE_GENERAL, {44100.0f, 64});
    host->setInputStatus(0, STATUS_STREAMING);
    host->runBlock(64);
    host->clearCalls();
    const std::int64_t start = host->sampleClock();
    host->setInputStatus(0, STATUS_STREAMING, 10);
    host->setInputStatus(0, STATUS_STREAMING, 10);
    host->setInputStatus(0, STATUS_STREAMING, 40);
    host->postEvent({static_cast<std::int32_t>(start + 50), EVENT_TIMED_VALUES, 7, 0x1FFFF, 0, 0});
    host->postEvent({static_cast<std::int32_t>(start + 55), EVENT_CALL_MEMBER, 0, 0, 0, 0});  // null: ignored
    host->postEvent({static_cast<std::int32_t>(start + 56), 6, 0, 0, 0, 0});                  // unknown kind
    host->request(REQ_TRIPLE_NOTICE, 20, CMD_POST_CALL);  // the module posts a call for clock + 20
    host->runBlock(64);

    std::vector<std::pair<int, int>> pieces;
    for (const HostCall& c : reports(*host, REPORT_PROCESS)) pieces.push_back({static_cast<int>(c.pointer), c.number});
    EXPECT_EQ(pieces, (std::vector<std::pair<int, int>>{{0, 10}, {10, 10}, {20, 20}, {40, 10}, {50, 5}, {55, 1}, {56, 8}}));
    const auto seen = reports(*host, REPORT_STATUS_SEEN);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].clock, start + 10);
    EXPECT_EQ(seen[2].clock, start + 40);
    const auto timed = reports(*host, REPORT_TIMED_VALUES);
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].number, 7);
    EXPECT_EQ(timed[0].pointer, -1);  // low 16 bits, signed
    const auto clock = reports(*host, REPORT_TIMED_CLOCK);
    EXPECT_EQ(clock[0].number, start + 50);
    EXPECT_EQ(clock[0].pointer, start + 50);
    const auto pokes = reports(*host, REPORT_POKE);
    ASSERT_EQ(pokes.size(), 1u);
    EXPECT_EQ(pokes[0].number, start + 20);
}

TEST_F(ClassicModuleHost, AFailedContractCheckIsReportedToTheHost) {
    auto host = std::make_unique<ModuleHost>(testModule());
    ASSERT_TRUE(host->create());
    host->request(REQ_TRIPLE_NOTICE, 0, CMD_TABLE_PATCH_STORE);
    host->describePins();  // "Stored" is patch-stored, not private, not an output
    // Each framework check reports its expression text, its source file and
    // the line of the check in that file.
    struct Check {
        const char* expression;
        const char* file;
    };
    const auto expectReport = [](const Check& want) {
        const auto failures = standin::takeCheckFailures();
        ASSERT_EQ(failures.size(), 1u) << want.expression;
        EXPECT_EQ(failures[0].expression, want.expression);
        EXPECT_NE(failures[0].file.find(want.file), std::string::npos) << failures[0].file;
        EXPECT_GT(failures[0].line, 0) << want.expression;
    };
    expectReport({"(((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
                  "(((SEPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
                  "((SEPinProperties*)ptr)->direction == DR_OUT || "
                  "( ( (SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0",
                  "classic_sdk/semodule_base"});
    // The module goes on working.
    ASSERT_EQ(host->pinCount(), 4);
    host->request(REQ_STARTUP);
    EXPECT_TRUE(host->alive());

    // An event whose time stamp is not the host's sample clock.
    SETimedEvent late{static_cast<std::int32_t>(host->sampleClock()) - 3, EVENT_TIMED_VALUES, 0, 0, 0, 0};
    host->record()->event(host->record()->object, &late);
    expectReport({"e->time_stamp == SampleClock()", "classic_sdk/semodule_base"});

    // The sample of a pin that is not an audio pin.
    host->request(REQ_TRIPLE_NOTICE, 0, CMD_CURRENT_SAMPLE);  // "Stored", a 32-bit integer
    expectReport({"m_datatype == DT_FSAMPLE", "classic_sdk/sepin"});

    // PinAt before any pins exist trips the pins check.
    ModuleOptions options;
    options.withCallback = false;
    ModuleHost lonely(testModule(), options);
    ASSERT_TRUE(lonely.start());
    lonely.request(REQ_TRIPLE_NOTICE, 0, CMD_PIN_AT);
    expectReport({"m_pins != 0", "classic_sdk/semodule_base"});
}

// --- The host's reading of pin texts -----------------------------------------

TEST(ClassicHostTexts, ChoiceListsStoreTheNumberAfterTheEqualsSignOrThePosition) {
    using standin::parseListText;
    struct Case {
        const char* list;
        std::vector<std::pair<std::string, int>> want;
    };
    const Case cases[] = {
        {"Disable=0,Enable=1,Half=2", {{"Disable", 0}, {"Enable", 1}, {"Half", 2}}},
        {"Perfect=0, Perfect 2 = 1, Dark=4", {{"Perfect", 0}, {"Perfect 2", 1}, {"Dark", 4}}},
        {"None, Sine, Gaussian", {{"None", 0}, {"Sine", 1}, {"Gaussian", 2}}},
        {"0=1,1=2,7=128", {{"0", 1}, {"1", 2}, {"7", 128}}},
        {"a,b=5,c", {{"a", 0}, {"b", 5}, {"c", 2}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int>> got;
        for (const auto& e : parseListText(c.list)) got.push_back({e.text, e.value});
        EXPECT_EQ(got, c.want) << c.list;
    }
}

TEST(ClassicHostTexts, DefaultTextsBecomeStoredValues) {
    using standin::PinDescription;
    struct Case {
        int datatype;
        const char* text;  // null: no default
        const char* list;
        double want;
    };
    const Case cases[] = {
        {DT_FSAMPLE, "10", "", 1.0},   {DT_FSAMPLE, "-5", "", -0.5},     {DT_FSAMPLE, nullptr, "", 0.0},
        {DT_CHOICE, "1", "off,on", 1}, {DT_CHOICE, "on", "off,on", 1},   {DT_CHOICE, "Half", "Disable=0,Half=2", 2},
        {DT_REAL32, "500", "", 500.0}, {DT_WORD32, "-3", "", -3.0},       {DT_BYTE, "true", "", 1.0},
    };
    for (const Case& c : cases) {
        PinDescription d;
        d.datatype = c.datatype;
        d.hasDefault = c.text != nullptr;
        d.defaultValue = c.text ? c.text : "";
        d.listText = c.list;
        EXPECT_DOUBLE_EQ(standin::defaultValue(d), c.want) << (c.text ? c.text : "(none)");
    }
}

// --- Shared numeric helpers ----------------------------------------------------

TEST(ClassicMath, SaturatingIntTruncatesAndClamps) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        double in;
        std::int32_t want;
    };
    const Case cases[] = {
        {std::nan(""), 0}, {2.9, 2},          {-2.9, -2},        {0.999f, 0},       {-0.5, 0},
        {1e10, max},       {-1e10, min},      {inf, max},        {-inf, min},       {2147483647.5, max},
        {2147483520.0, 2147483520},           {-2147483648.0, min}, {-2147483647.9, -2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(seSaturatingInt(c.in), c.want) << c.in;
}

TEST(ClassicMath, PitchIsOneVoltPerOctaveWithFiveVoltsAt440Hz) {
    EXPECT_DOUBLE_EQ(sePitchToHz(0.5), 440.0);
    EXPECT_DOUBLE_EQ(sePitchToHz(0.6), 880.0);
    EXPECT_DOUBLE_EQ(sePitchToHz(0.0), 440.0 / 32.0);
    EXPECT_NEAR(sePitchToHz(1.2), 56320.0, 1e-9);
}
