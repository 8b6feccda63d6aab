// The phase display through the recorder: the phase and phase-difference
// curves of a known frame, its five lines and labels, hold and mode changes.
#include "tests/analysers/analyser_rig.h"

namespace {

using namespace analyser_rig;

class PhaseDisplayTest : public DisplayTest {};

// 235 x 120: a plot of 200 x 100.
TEST_F(PhaseDisplayTest, AbsoluteAndDifferenceCurvesOfAQuarterTurnFrame) {
    View view("PhAnalyzer", 235, 120);
    view.gui->send("Spectrum In", uniformFrame(256, 0.0f, 0.7f));  // every bin at pi/2
    auto lines = view.draw();
    auto curve = view.points(lines);
    ASSERT_GT(curve.size(), 2u);
    EXPECT_EQ(curve.back().first, 199.0f);
    for (const Point& p : curve) EXPECT_NEAR(p.second, 99.0f / 3.0f, 1e-3f);
    // The curve bitmap is the plot area, placed at the top left corner.
    EXPECT_TRUE(anyContains(lines, "makeOffscreen 200x100"));
    EXPECT_TRUE(anyContains(lines, "target.placeBitmap bitmap#"));
    EXPECT_TRUE(anyContains(lines, "[0,0,199,99] opacity=1 interpolation=1 source=[0,0,199,99]"));

    // Difference mode: the first bin against 0, every other bin against pi/2.
    view.gui->sendBool("Phase Difference", true);
    view.gui->send("Spectrum In", uniformFrame(256, 0.0f, 0.7f));
    curve = view.points(view.draw());
    ASSERT_GT(curve.size(), 2u);
    EXPECT_NEAR(curve[0].second, 99.0f / 3.0f, 1e-3f);
    for (size_t i = 1; i < curve.size(); ++i) EXPECT_NEAR(curve[i].second, 49.5f, 1e-3f);
}

TEST_F(PhaseDisplayTest, HoldKeepsTheFrameAndTheModeFollowsOnlyWhatIsHeld) {
    View view("PhAnalyzer", 235, 120);
    view.gui->send("Spectrum In", uniformFrame(256, 0.0f, 0.7f));
    view.draw();
    view.gui->sendBool("Hold", true);
    const int32_t before = view.host.invalidations;
    view.gui->send("Spectrum In", uniformFrame(256, -1.0f, 0.0f));  // ignored while held
    EXPECT_EQ(view.host.invalidations, before);
    EXPECT_EQ(countPrefix(view.draw(), "factory.makePathShape"), 0u);

    // The held frame is drawn again in the new mode at once.
    view.gui->sendBool("Phase Difference", true);
    auto curve = view.points(view.draw());
    ASSERT_GT(curve.size(), 2u);
    EXPECT_NEAR(curve[1].second, 49.5f, 1e-3f);

    // Not held: the mode waits for the next frame.
    view.gui->sendBool("Hold", false);
    view.gui->sendBool("Phase Difference", false);
    curve = view.points(view.draw());
    EXPECT_NEAR(curve[1].second, 49.5f, 1e-3f);
    view.gui->send("Spectrum In", uniformFrame(256, -1.0f, 0.0f));  // pi everywhere
    curve = view.points(view.draw());
    for (const Point& p : curve) EXPECT_NEAR(p.second, 99.0f / 6.0f, 1e-3f);
}

TEST_F(PhaseDisplayTest, FiveLinesWithTheZeroLineInTheLabelColour) {
    for (const bool labels : {true, false}) {
        View view("PhAnalyzer", 235, 120);
        if (!labels) view.gui->sendText("Label Colour", u"00FFB000");
        const auto lines = view.draw();
        std::vector<std::string> horizontal, texts;
        for (const std::string& l : lines) {
            if (l.find(".strokeLine (0,") != std::string::npos && l.find(") (234,") != std::string::npos) horizontal.push_back(l);
            if (l.find(".writeText") != std::string::npos && l.find(labels ? " [200," : "~") != std::string::npos)
                texts.push_back(l.substr(l.find('"'), l.find('"', l.find('"') + 1) - l.find('"') + 1));
        }
        const float ph = labels ? 100.0f : 120.0f;
        const float width = 234.0f;
        ASSERT_EQ(horizontal.size(), 5u);
        for (int k = 1; k <= 5; ++k) {
            const float y = float(k) * (ph - 1.0f) * 0.16666667f;
            char from[64];
            std::snprintf(from, sizeof from, "strokeLine (0,%g) (%g,%g) ", double(y), double(width), double(y));
            EXPECT_NE(horizontal[size_t(k - 1)].find(from), std::string::npos) << horizontal[size_t(k - 1)];
        }
        const auto paintOf = [](const std::string& l) { return l.substr(l.find("paint#"), 7); };
        if (labels) {
            EXPECT_EQ(texts, (std::vector<std::string>{"\"PI\"", "\"PI/2\"", "\"0\"", "\"-PI/2\"", "\"-PI\""}));
            EXPECT_NE(paintOf(horizontal[2]), paintOf(horizontal[0]));
        } else {
            EXPECT_TRUE(texts.empty());
            EXPECT_EQ(paintOf(horizontal[2]), paintOf(horizontal[0]));
        }
    }
}

TEST_F(PhaseDisplayTest, OctavesBelowOneAreIgnored) {
    View view("PhAnalyzer", 235, 120);
    view.draw();
    for (const int32_t n : {0, -3}) {
        const int32_t before = view.host.invalidations;
        view.gui->sendInt("Octaves", n);
        EXPECT_EQ(view.host.invalidations, before);
        EXPECT_EQ(countPrefix(view.draw(), "factory.makeTextStyle"), 0u);
    }
}

}  // namespace
