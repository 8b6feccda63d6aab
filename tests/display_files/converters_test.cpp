// LevelUnitConv and ScalePos2Freq through the stand-in GUI host, against
// their formulas written here (the level scale's law, the octave axis' law),
// with a host that does not echo, one that echoes once and one that echoes
// every send re-entrantly (which must come to rest).
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "tests/display_files/display_fixture.h"

namespace display_files {
namespace {

using standin::GuiInstance;

enum class Echo { None, Once, Reentrant };
const Echo kEchoModes[] = {Echo::None, Echo::Once, Echo::Reentrant};
const char* echoName(Echo e) { return e == Echo::None ? "no echo" : e == Echo::Once ? "echo" : "re-entrant echo"; }

void setEcho(GuiInstance& gui, Echo mode) {
    gui.setEcho(mode != Echo::None);
    gui.host().echoDepthLimit = mode == Echo::Reentrant ? 200 : 1;
}

// The level scale: p = 1 + log10(x) * 2/7 down to x = 0.001, linear below;
// the table covers amplitudes 0..2.
double positionOfLevel(double x) {
    x = std::min(std::max(x, 0.0), 2.0);
    return x >= 0.001 ? 1.0 + std::log10(x) * 2.0 / 7.0 : x * 1000.0 / 7.0;
}

// The value of each pin as the host sees it: 0 until the GUI sends one.
std::map<int32_t, float> lastSent(GuiInstance& gui, int32_t pins) {
    std::map<int32_t, float> out;
    for (int32_t pin = 0; pin < pins; ++pin) out[pin] = 0.0f;
    for (const auto& r : gui.host().fromGui) out[r.pinIndex] = r.asFloat();
    return out;
}

// The pins of the two triplets, each volts, decibels, position.
const char* const kTriplets[2][3] = {{"Volts A", "dB A", "Position A"}, {"Volts B", "dB B", "Position B"}};

struct LevelCase {
    const char* label;
    const char* pin;
    float value;
    double volts, decibels, position;  // what both triplets must show
};

void expectNear(double got, double want, double tolerance) {
    if (std::isinf(want)) EXPECT_EQ(got, want);
    else EXPECT_NEAR(got, want, tolerance);
}

TEST(LevelUnitConv, EveryPinConvertsToTheOtherFive) {
    const double inf = std::numeric_limits<double>::infinity();
    const LevelCase cases[] = {
        {"10 V on A", "Volts A", 10.0f, 10.0, 0.0, 1.0},
        {"-5 V on A", "Volts A", -5.0f, 0.0, -inf, 0.0},
        {"-20 dB on B", "dB B", -20.0f, 1.0, -20.0, positionOfLevel(0.1)},
        {"30 V on B", "Volts B", 30.0f, 30.0, 20.0 * std::log10(3.0), positionOfLevel(2.0)},
        {"-6 dB on A", "dB A", -6.0f, 10.0 * std::pow(10.0, -0.3), -6.0, positionOfLevel(std::pow(10.0, -0.3))},
        {"position 0.5 on A", "Position A", 0.5f, 10.0 * std::pow(10.0, -1.75), -35.0, 0.5},
        {"position 0.1 on B", "Position B", 0.1f, 10.0 * 0.0007, 20.0 * std::log10(0.0007), 0.1},
    };
    for (Echo mode : kEchoModes) {
        for (const LevelCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << ", " << echoName(mode));
            GuiInstance gui(pack(), "LevelUnitConv", gmpi::REG_GUI);
            setEcho(gui, mode);
            gui.sendFloat(c.pin, c.value);
            if (mode == Echo::Reentrant) { EXPECT_FALSE(gui.host().echoLimitReached); }
            auto sent = lastSent(gui, 6);
            const std::string given = c.pin;
            sent[gui.pin(c.pin)] = given == "Volts A" || given == "Volts B" ? float(c.volts) : c.value;
            for (const auto& triplet : kTriplets) {
                expectNear(sent[gui.pin(triplet[0])], c.volts, 1e-4 * std::max(1.0, c.volts));
                expectNear(sent[gui.pin(triplet[1])], c.decibels, 2e-3);
                expectNear(sent[gui.pin(triplet[2])], c.position, 2e-4);
            }
        }
    }
}

TEST(LevelUnitConv, NegativeVoltsStayOnTheirPinAndNothingRepeats) {
    GuiInstance gui(pack(), "LevelUnitConv", gmpi::REG_GUI);
    gui.sendFloat("Volts A", -5.0f);
    for (const auto& r : gui.host().fromGui) EXPECT_NE(r.pinIndex, gui.pin("Volts A"));
    EXPECT_EQ(gui.host().lastFromGui(gui.pin("Volts B")), nullptr);  // 0 V already: nothing to send
    ASSERT_NE(gui.host().lastFromGui(gui.pin("dB A")), nullptr);
    // The same value again: every other pin already holds its result.
    const size_t before = gui.host().fromGui.size();
    gui.sendFloat("Volts A", -5.0f);
    EXPECT_EQ(gui.host().fromGui.size(), before);
    // Each pin is sent at most once per update, B before A.
    gui.host().fromGui.clear();
    gui.sendFloat("dB B", -20.0f);
    std::vector<int32_t> order;
    for (const auto& r : gui.host().fromGui) order.push_back(r.pinIndex);
    EXPECT_EQ(order, (std::vector<int32_t>{gui.pin("dB A"), gui.pin("Volts B"), gui.pin("Volts A"),
                                           gui.pin("Position B"), gui.pin("Position A")}));
}

TEST(LevelUnitConv, RoundTripsThatNeverSettleStopWithAnEchoingHost) {
    for (Echo mode : kEchoModes) {
        SCOPED_TRACE(echoName(mode));
        GuiInstance gui(pack(), "LevelUnitConv", gmpi::REG_GUI);
        setEcho(gui, mode);
        gui.sendFloat("Position A", 0.5f);
        gui.sendFloat("dB B", -20.0f);
        for (float v : {0.3f, 7.7f, std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f})
            for (const auto& triplet : kTriplets)
                for (const char* pin : triplet) gui.sendFloat(pin, v);
        if (mode == Echo::Reentrant) {
            EXPECT_GT(gui.host().deepestEcho, 1);  // the host did nest its echoes
            EXPECT_FALSE(gui.host().echoLimitReached);
        }
        EXPECT_LT(gui.host().fromGui.size(), 2000u);
    }
}

// f = rate/2 * r, r = 2^((p - 1) n) above p = 1/n, p * 2n/2^n below.
double frequencyAt(double p, int n, double rate) {
    p = std::min(std::max(p, 0.0), 1.0);
    const double r = p > 1.0 / n ? std::exp2((p - 1.0) * n) : p * 2.0 * n / std::exp2(n);
    return rate / 2.0 * r;
}

TEST(ScalePos2Freq, PositionsAndFrequenciesFollowTheOctaveAxis) {
    for (Echo mode : kEchoModes) {
        SCOPED_TRACE(echoName(mode));
        GuiInstance gui(pack(), "ScalePos2Freq", gmpi::REG_GUI);
        setEcho(gui, mode);
        auto frequency = [&] { return gui.host().lastFromGui(gui.pin("Frequency"))->asFloat(); };
        auto position = [&] { return gui.host().lastFromGui(gui.pin("Position"))->asFloat(); };

        gui.sendInt("Octaves", 10);
        for (float p : {1.0f, 0.5f, 0.1f, 0.05f, 0.73f, 0.0f}) {
            gui.sendFloat("Position", p);
            ASSERT_NE(gui.host().lastFromGui(gui.pin("Frequency")), nullptr);
            EXPECT_NEAR(frequency(), frequencyAt(p, 10, 48000), 1e-3 * std::max(1.0, frequencyAt(p, 10, 48000)))
                << p;
        }
        const int32_t frequencyPin = gui.pin("Frequency");
        EXPECT_FLOAT_EQ(
            gui.host().fromGui.select([&](const auto& r) { return r.pinIndex == frequencyPin; })[0].asFloat(),
            24000.0f);
        struct Inverse {
            float f, p;
        };
        for (Inverse c : {Inverse{750, 0.5f}, Inverse{30000, 1.0f}, Inverse{-5, 0.0f}, Inverse{46.875f, 0.1f},
                          Inverse{23.4375f, 0.05f}}) {
            gui.sendFloat("Frequency", c.f);
            ASSERT_NE(gui.host().lastFromGui(gui.pin("Position")), nullptr);
            EXPECT_NEAR(position(), c.p, 1e-5) << c.f;
        }
        if (mode == Echo::Reentrant) { EXPECT_FALSE(gui.host().echoLimitReached); }
    }
}

TEST(ScalePos2Freq, OctavesAndRateRecomputeTheFrequency) {
    GuiInstance gui(pack(), "ScalePos2Freq", gmpi::REG_GUI);
    auto& log = gui.host().fromGui;
    // Octaves 0 or -3 count as 1, the count at construction: nothing to send.
    gui.sendInt("Octaves", 0);
    gui.sendInt("Octaves", -3);
    EXPECT_TRUE(log.empty());
    gui.sendFloat("Position", 0.3f);
    EXPECT_FLOAT_EQ(gui.host().lastFromGui(gui.pin("Frequency"))->asFloat(), 7200.0f);  // linear: p * rate / 2
    gui.sendFloat("Sample Rate", 0.0f);
    EXPECT_EQ(log.size(), 1u);
    gui.sendFloat("Position", 1.0f);
    gui.sendFloat("Sample Rate", 96000.0f);
    EXPECT_FLOAT_EQ(gui.host().lastFromGui(gui.pin("Frequency"))->asFloat(), 48000.0f);
    gui.sendInt("Octaves", 10);  // position 1 stays at Nyquist: no change, no send
    const size_t before = log.size();
    gui.sendInt("Octaves", 10);
    EXPECT_EQ(log.size(), before);
    gui.sendFloat("Position", 0.5f);
    EXPECT_NEAR(gui.host().lastFromGui(gui.pin("Frequency"))->asFloat(), 1500.0f, 1e-2);

    // Huge octave counts are capped at the axis' largest: finite, not NaN.
    gui.sendInt("Octaves", 1000000);
    const float capped = gui.host().lastFromGui(gui.pin("Frequency"))->asFloat();
    EXPECT_TRUE(std::isfinite(capped));
    EXPECT_NEAR(capped, frequencyAt(0.5, 127, 96000), 1e-3 * frequencyAt(0.5, 127, 96000));
    // A NaN position counts as the top of the axis.
    gui.sendFloat("Position", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(gui.host().lastFromGui(gui.pin("Frequency"))->asFloat(), 48000.0f);
}

}  // namespace
}  // namespace display_files
