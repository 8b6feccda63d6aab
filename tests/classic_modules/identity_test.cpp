// Identity and pin descriptions of every classic library, read through the
// stand-in host exactly as the modular host reads them (request 6). The
// table holds one row per library the build makes (library_table.h).
#include "host/core/built_libraries.h"
#include "tests/classic_modules/library_table.h"
#include "tests/classic_modules/module_fixture.h"

namespace {

using namespace classic_test;

struct PinRow {
    const char* label;
    int direction;
    int datatype;
    const char* default_text;  // null: none
    const char* extra_text;    // null: none
};

struct LibraryCase {
    const char* name;
    const char* display_name;
    const char* module_id;  // null: only its start is checked (below)
    const char* about_start;
    int pointer_size;  // bytes of the stored process reference in 32-bit builds (request 13)
    int pointer_tag;   // the tag request 13 reports
    std::vector<PinRow> pins;
};

// Gives gtest a printer for a failing parameter, so a failure names the library instead of showing
// the struct's bytes. gtest finds it by argument-dependent lookup inside this anonymous namespace.
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

// Builds the rows for the grist libraries: one "seed" input with default "0", then `outputs`
// identical "out" outputs. For example, GristPins(8) gives 9 rows. Because the outputs share one
// label, PinDescriptions can tell them apart only by index.
std::vector<PinRow> GristPins(int outputs) {
    std::vector<PinRow> rows{{"seed", DR_INPUT, DT_FSAMPLE, "0", nullptr}};
    for (int i = 0; i < outputs; ++i) rows.push_back({"out", DR_OUT, DT_FSAMPLE, nullptr, nullptr});
    return rows;
}

// Builds a fresh table on each call. HasOneRowPerBuiltLibrary and INSTANTIATE_TEST_SUITE_P each
// use their own copy, so the two always see the same rows in the same order. Pin rows must follow
// the host's pin indexes, because PinDescriptions compares them position by position.
std::vector<LibraryCase> Cases() {
    // Short null used in the rows for "no default" or "no list text", and for a module id that is
    // checked only by its start.
    const char* S = nullptr;
    return {
        {"TeskQuadOscillator",
         "Tesk Quad Oscillator",
         S,
         "Tesk Quad Oscillator v2.6",
         16,
         0,
         {{"Pitch", DR_INPUT, DT_FSAMPLE, "1", S},
          {"Width", DR_INPUT, DT_FSAMPLE, "5", S},
          {"Sync", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Phase", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Phase Mod", DR_INPUT, DT_FSAMPLE, "5", S},
          {"Ramp Level", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Saw Level", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Pulse Level", DR_INPUT, DT_FSAMPLE, "5", S},
          {"Triangle Level", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Sync Threshold", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Sync Advance", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Active", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Audio Rate Frequency Modulation", DR_INPUT, DT_CHOICE, "0", "Disable=0,Enable=1,Half=2"},
          {"Phase Modulation", DR_INPUT, DT_CHOICE, "0", "Disable,Enable"},
          {"Shape", DR_INPUT, DT_CHOICE, "1", "Perfect=0, Perfect 2 = 1, Bright=2, Medium=3, Dark=4"},
          {"Ramp Out", DR_OUT, DT_FSAMPLE, "0", S},
          {"Saw Out", DR_OUT, DT_FSAMPLE, "0", S},
          {"Pulse Out", DR_OUT, DT_FSAMPLE, "0", S},
          {"Triangle Out", DR_OUT, DT_FSAMPLE, "0", S},
          {"Freq Scale", DR_SETTING, DT_CHOICE, "0", "1 Volt/Octave,1 Volt/kHz"}}},
        {"Zorp_Granulator",
         "Zorp_Granulator",
         "ZorpGranulator 1.1+",
         "Zorp_Granulator v1.1",
         16,
         0,
         {{"Input", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Pitch", DR_INPUT, DT_FSAMPLE, "5", S},
          {"Grain Size (ms)", DR_INPUT, DT_FSAMPLE, "20", "200,0,200,0"},
          {"Grain Rate (ms)", DR_INPUT, DT_FSAMPLE, "20", "200,0,200,0"},
          {"Pitch Var", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Grain Size Var", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Grain Rate Var", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Phase Shift", DR_INPUT, DT_FSAMPLE, "0", S},
          {"Off/On", DR_INPUT, DT_CHOICE, "1", "off,on"},
          {"Envelope Type", DR_INPUT, DT_CHOICE, "1",
           "None, Sine, Gaussian, quasi-Gaussian, Rectified Sine, Triangle, Trapezoid"},
          {"Gliss Allowance", DR_INPUT, DT_CHOICE, "1", "0=1,1=2,2=4,3=8,4=16,5=32,6=64,7=128"},
          {"Latency (ms)", DR_OUT, DT_FSAMPLE, S, S},
          {"Output", DR_OUT, DT_FSAMPLE, S, S},
          {"Max Buffer (ms)", DR_SETTING, DT_REAL32, "500", S},
          {"Grain Pitch", DR_SETTING, DT_CHOICE, "0", "Fixed,Variable"}}},
        // Every parameter an audio input; thresholds, folds and level in volts.
        {"Plim-wavemodifier",
         "Plim-wavemodifier",
         "Plim-wavemodifier",
         "Plim wave modifier",
         8,
         1002,
         {{"Input", DR_INPUT, DT_FSAMPLE, "0", S},
          {"hithresh", DR_INPUT, DT_FSAMPLE, "10", S},
          {"lothresh", DR_INPUT, DT_FSAMPLE, "-10", "0,-10,0,-10"},
          {"hifold", DR_INPUT, DT_FSAMPLE, "5", S},
          {"lofold", DR_INPUT, DT_FSAMPLE, "5", S},
          {"hithresh2", DR_INPUT, DT_FSAMPLE, "5", S},
          {"lothresh2", DR_INPUT, DT_FSAMPLE, "-5", "0,-10,0,-10"},
          {"hifold2", DR_INPUT, DT_FSAMPLE, "0", "10,-10,10,-10"},
          {"lofold2", DR_INPUT, DT_FSAMPLE, "0", "10,-10,10,-10"},
          {"level", DR_INPUT, DT_FSAMPLE, "10", "15,0,15,0"},
          {"Output", DR_OUT, DT_FSAMPLE, S, S}}},
        {"zelk7",
         "zelk7",
         "zelk7",
         "zelk7 by ",
         12,
         0,
         {{"gate", DR_INPUT, DT_FSAMPLE, "10", S},
          {"f1", DR_INPUT, DT_FSAMPLE, "3.6", S},
          {"f2", DR_INPUT, DT_FSAMPLE, "4.35", S},
          {"f3", DR_INPUT, DT_FSAMPLE, "4.55", S},
          {"f4", DR_INPUT, DT_FSAMPLE, "4.8", S},
          {"f5", DR_INPUT, DT_FSAMPLE, "5.3", S},
          {"f6", DR_INPUT, DT_FSAMPLE, "5.75", S},
          {"f7", DR_INPUT, DT_FSAMPLE, "5.95", S},
          {"out", DR_OUT, DT_FSAMPLE, S, S}}},
        {"hallow5",
         "hallow5",
         "vosk hallow5",
         "hallow5 by ",
         12,
         0,
         {{"in l", DR_INPUT, DT_FSAMPLE, "0", S},
          {"in r", DR_INPUT, DT_FSAMPLE, "0", S},
          {"ms", DR_INPUT, DT_FSAMPLE, "10", "100,0,100,0"},
          {"gain", DR_INPUT, DT_FSAMPLE, "9.5", "10,9,10,9"},
          {"damp", DR_INPUT, DT_FSAMPLE, "10", S},
          {"form", DR_INPUT, DT_CHOICE, "0", "1,2,3,4,5,6"},
          {"out", DR_OUT, DT_FSAMPLE, S, S},
          {"out", DR_OUT, DT_FSAMPLE, S, S}}},
        {"grist16", "grist16", "vosk grist16", "grist16 by ", 12, 0, GristPins(16)},
        {"grist12", "grist12", "vosk grist12", "grist12 by ", 12, 0, GristPins(12)},
        {"grist8", "grist8", "vosk grist8", "grist8 by ", 12, 0, GristPins(8)},
    };
}

// Passes every row's name to ExpectOneRowPerBuiltLibrary. That check fails once for each built
// library without a row, each row naming no built library, and each name given twice.
TEST(ClassicModulesIdentityTable, HasOneRowPerBuiltLibrary) {
    std::vector<std::string> rows;
    for (const LibraryCase& c : Cases()) rows.push_back(c.name);
    ExpectOneRowPerBuiltLibrary("identity_test.cpp", rows);
}

// One instance per row of Cases(). INSTANTIATE_TEST_SUITE_P at the end names each instance with
// TestNameOf.
class ClassicModulesIdentity : public ::testing::TestWithParam<LibraryCase> {};

// Reads the identity straight from the loaded library, without creating a module or a host.
TEST_P(ClassicModulesIdentity, IdentityTexts) {
    const LibraryCase& c = GetParam();
    auto lib = Load(standin::builtLibrary(c.name));
    // Load has already reported any exception from loading. The assert only stops the test before
    // dereferencing a null library.
    ASSERT_TRUE(lib);
    ClassicLibrary::Identity id;
    ASSERT_TRUE(lib->identity(&id));
    // Every library in the table must report the same framework version.
    EXPECT_EQ(id.frameworkVersion, 2230);
    EXPECT_EQ(id.displayName, c.display_name);
    if (c.module_id) {
        EXPECT_EQ(id.moduleId, c.module_id);
    } else {
        // rfind(text, 0) == 0 means the module id starts with the display name. For example,
        // TeskQuadOscillator's id must begin with "Tesk Quad Oscillator", and anything may follow.
        // The streamed id shows the actual text on failure.
        EXPECT_EQ(id.moduleId.rfind(c.display_name, 0), 0u) << id.moduleId;
    }
    // Only the start of the about text is fixed. A row like "zelk7 by " accepts any text after the
    // prefix.
    EXPECT_EQ(id.aboutText.rfind(c.about_start, 0), 0u) << id.aboutText;
}

// The module is created but not started; describePins fills the host's descriptions, which are
// then compared with the row.
TEST_P(ClassicModulesIdentity, PinDescriptions) {
    const LibraryCase& c = GetParam();
    ModuleHost host(Load(standin::builtLibrary(c.name)));
    ASSERT_TRUE(host.create());
    host.describePins();
    const auto& pins = host.descriptions();
    // An assertion rather than an expectation: the loop below indexes c.pins with the host's
    // count, so a mismatch must stop the test.
    ASSERT_EQ(pins.size(), c.pins.size());
    for (std::size_t i = 0; i < pins.size(); ++i) {
        // Adds the library and pin index to every failure in this iteration. Repeated labels such
        // as the grist "out" pins can only be told apart this way.
        SCOPED_TRACE(std::string(c.name) + " pin " + std::to_string(i));
        const PinRow& want = c.pins[i];
        EXPECT_EQ(pins[i].name, want.label);
        EXPECT_EQ(pins[i].direction, want.direction);
        EXPECT_EQ(pins[i].datatype, want.datatype);
        // hasDefault must match exactly whether the row gives a default text. Wave modifier's
        // "Output" row gives S, so the host must report no default there.
        EXPECT_EQ(pins[i].hasDefault, want.default_text != nullptr);
        if (want.default_text) {
            EXPECT_EQ(pins[i].defaultValue, want.default_text);
        }
        EXPECT_EQ(pins[i].hasListText, want.extra_text != nullptr);
        if (want.extra_text) {
            EXPECT_EQ(pins[i].listText, want.extra_text);
        }
        // No pin of any library may set a flag.
        EXPECT_EQ(pins[i].flags, 0);
        EXPECT_NE(pins[i].storage, nullptr);  // every pin has module storage
    }
    // One past the last pin is refused.
    SEPinProperties props{};
    // A reply of 0 means the request is refused. An index equal to the pin count is the first one
    // past the end.
    EXPECT_EQ(host.request(REQ_DESCRIBE_PIN, static_cast<int>(c.pins.size()), 0, &props), 0);
    // A negative index must be refused as well.
    EXPECT_EQ(host.request(REQ_DESCRIBE_PIN, -1, 0, &props), 0);
}

// Request 13 reports the stored process reference of each build: its size
// (16 bytes for the quad oscillator and the granulator, 8 for the wave
// modifier, 12 for the others) and its tag.
TEST_P(ClassicModulesIdentity, ProcessPointerInfo) {
    // Start uses the fixture's default rate and block size and expects start() to succeed.
    const LibraryCase& c = GetParam();
    auto host = Start(standin::builtLibrary(c.name));
    ASSERT_TRUE(host);
    const SEProcessPointerInfo* info = host->processPointerInfo();
    ASSERT_NE(info, nullptr);
    // Every library must report format 1 for this record.
    EXPECT_EQ(info->format, 1);
    EXPECT_EQ(info->tag, c.pointer_tag);
    // The sizes in the table hold only for 32-bit builds, so in 64-bit builds only the tag and the
    // first entry are compared.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(info->pointer_size, c.pointer_size);
    }
    // The reference starts with the entry the record mirrors.
    EXPECT_EQ(*static_cast<SEProcessEntry*>(info->pointer_address), host->record()->process);
    EXPECT_TRUE(standin::takeCheckFailures().empty());
}

// gtest instance names may hold only letters, digits and '_', so each library name goes through
// TestNameOf.
INSTANTIATE_TEST_SUITE_P(All, ClassicModulesIdentity, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return TestNameOf(info.param.name); });

}  // namespace
