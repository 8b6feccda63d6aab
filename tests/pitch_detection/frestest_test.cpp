// FresTest through the stand-in host: the strongest bin's frequency refined
// by the log parabola and by the peak model's offset estimate, in volts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/common/frame_rig.h"
#include "tests/common/sine_frames.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {


// Volts of a position in bins of N = 1024 at 44100 Hz: log2(f / 440) + 5.
double voltsAt(double bin, double rate = 44100.0) { return std::log2(bin * rate / 1024.0 / 440.0) + 5.0; }

struct Estimates {
    int sent = 0;
    float logVolts = std::numeric_limits<float>::quiet_NaN();
    float tableVolts = std::numeric_limits<float>::quiet_NaN();
};
Estimates measure(DspInstance& m, const Bins& frame) {
    Estimates e;
    for (const auto& r : sendFrame(m, "Spectrum In", frameBytes(frame), 1, 64)) {
        float v;
        std::memcpy(&v, r.bytes.data(), 4);
        ++e.sent;
        (r.pinIndex == m.pin("Log Estimate") ? e.logVolts : e.tableVolts) = v;
    }
    return e;
}

// A sinusoid on bin 100 exactly: both estimates give bin 100. Between bins
// the table estimate finds the sinusoid's true position to a few
// thousandths of a bin; the log parabola, an approximation on this window,
// to a few hundredths.
TEST(FresTest, EstimatesTheToneFrequency) {
    struct Case {
        double bin, logTolerance, tableTolerance;
    };
    for (const Case c : {Case{100.0, 1e-4, 1e-4}, Case{100.3, 0.03, 0.003}, Case{57.81, 0.03, 0.003},
                         Case{200.5, 0.03, 0.003}}) {
        SCOPED_TRACE("bin " + std::to_string(c.bin));
        DspInstance m(pack(), "FresTest");
        const Estimates e = measure(m, sine_frames::windowedSine(1024, c.bin, 0.5, 0.2));
        ASSERT_EQ(e.sent, 2);
        // A bin's share of an octave: d bins at bin b are log2(1 + d/b) V.
        EXPECT_NEAR(e.tableVolts, voltsAt(c.bin), c.tableTolerance / c.bin);
        EXPECT_NEAR(e.logVolts, voltsAt(c.bin), c.logTolerance / c.bin);
    }
}

// Values go out only when they change; the rate is the host's.
TEST(FresTest, SendsOnChangeAtTheHostRate) {
    standin::DspOptions options;
    options.sampleRate = 48000.0f;
    DspInstance m(pack(), "FresTest", options);
    const Bins tone = sine_frames::windowedSine(1024, 100.0, 0.5, 0.0);
    const Estimates e = measure(m, tone);
    ASSERT_EQ(e.sent, 2);
    EXPECT_NEAR(e.tableVolts, voltsAt(100.0, 48000.0), 1e-5);
    EXPECT_EQ(measure(m, tone).sent, 0);
}

// Nothing is sent for an all-zero frame or a strongest bin at either end;
// a zero neighbour leaves the log parabola without a vertex, and that
// estimate takes the bin itself; invalid frames are ignored.
TEST(FresTest, EdgesAndZeroNeighbours) {
    DspInstance m(pack(), "FresTest");
    EXPECT_EQ(measure(m, zeroBins(1024)).sent, 0);
    Bins dc = zeroBins(1024);
    dc[0] = 1.0f;
    dc[2] = 0.5f;
    EXPECT_EQ(measure(m, dc).sent, 0);
    Bins top = zeroBins(1024);
    top[2 * 512] = 1.0f;
    top[2 * 511] = 0.5f;
    EXPECT_EQ(measure(m, top).sent, 0);

    Bins lopsided = zeroBins(1024);
    lopsided[2 * 100] = 1.0f;
    lopsided[2 * 101 + 1] = 0.5f;  // bin 99 stays 0
    const Estimates e = measure(m, lopsided);
    ASSERT_EQ(e.sent, 2);
    EXPECT_NEAR(e.logVolts, voltsAt(100.0), 1e-5);
    EXPECT_TRUE(std::isfinite(e.tableVolts));
    EXPECT_GT(e.tableVolts, voltsAt(100.0));  // the table leans towards the stronger side

    for (size_t bad : {0u, 1031u, 1040u}) EXPECT_TRUE(sendFrame(m, "Spectrum In", randomBytes(bad, 2), 1, 64).empty());
}

}  // namespace
