// What both displays share, through the recorder: the colour texts, the
// frequency grid and its labels, the marker set by clicks and drags, views
// of every size, frames of NaN and infinite bins, and every drawing object
// handed back.
#include <cmath>
#include <limits>

#include "host/factory_gui/draw_log.h"
#include "tests/analysers/analyser_rig.h"

namespace {

using namespace analyser_rig;
using gmpi_gui::DrawColor;

// The two displays: the pins they share have the same names in both.
struct Display {
    // The registered type name that each View or GuiInstance is created from. Later tests tell the
    // spectrum display from the phase display by its first letter.
    const char* id;
};
// Each shared test runs once per entry, so both displays must pass every expectation.
const Display displays[] = {{"SpAnalyzer"}, {"PhAnalyzer"}};

class DisplayCommonTest : public DisplayTest {};

float srgb(int byte) {
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// Each case is drawn on both displays, and the test reads the parsed colour back from the
// background gradient's recorded stops. The text is read as AARRGGBB hex. Leading blanks, a sign
// and a 0x prefix are accepted, and parsing stops at the first non-hex character. The colour
// channels are converted to linear light, while alpha stays a plain byte over 255.
TEST_F(DisplayCommonTest, ColourTextsAreAarrggbbInLinearLight) {
    struct Case {
        const char16_t* text;
        DrawColor expected;
    };
    // Alpha is not passed through srgb(), so an alpha byte of 0x80 expects exactly 128/255.
    const float half = 128.0f / 255.0f;
    // Channels 0 and 1 come out the same in either space, so only the cases with mid values call
    // srgb().
    const Case cases[] = {
        {u"FF0000FF", {0, 0, 1, 1}},
        {u"800000FF", {0, 0, 1, half}},
        {u"FF0000", {1, 0, 0, 0}},  // six digits: alpha 0
        {u" \t0xff804020", {srgb(0x80), srgb(0x40), srgb(0x20), 1}},
        {u"0XfF102030", {srgb(0x10), srgb(0x20), srgb(0x30), 1}},
        {u"+FF000000", {0, 0, 0, 1}},
        {u"-1", {1, 1, 1, 1}},                  // negated modulo 2^32
        {u"123456789ABC", {1, 1, 1, 1}},        // beyond 32 bits
        {u"FFFFFFFFF", {1, 1, 1, 1}},
        {u"zz", {0, 0, 0, 0}},                  // no digits
        {u"0x", {0, 0, 0, 0}},
        {u"FF00FF00 trailing", {0, 1, 0, 1}},
        {u"", {srgb(0x00), srgb(0x40), srgb(0x80), 1}},  // the default, FF004080
    };
    for (const Display& d : displays) {
        for (const Case& c : cases) {
            View view(d.id, 235, 120);
            view.gui->sendText("Background Top Colour", u"x");  // a change, so that the empty text is delivered as one
            // After the "x" above, an empty text counts as a change and must fall back to the
            // default colour rather than keep the previous one.
            view.gui->sendText("Background Top Colour", c.text);
            const auto lines = view.draw();
            // The first gradient stop carries the parsed top colour. The second stop is expected
            // to stay opaque black in every case.
            const std::string stops = "target.makeGradientStops 2 0:" + standin::fmt(c.expected) + " 1:rgba(0,0,0,1)";
            EXPECT_TRUE(anyContains(lines, stops)) << d.id << " text \"" << std::string(c.text, c.text + 0) << "\" "
                                                   << lines[0];
        }
    }
}

// With labels, a 435 x 220 view leaves a 35 px label column and a 20 px label row. Grid lines run
// the full plot height from y 0 to 199, and labels sit in the row at y 203.
TEST_F(DisplayCommonTest, GridLinesSitOnTheAxisAndLabelsNeverOverlap) {
    for (const Display& d : displays) {
        for (const bool linear : {true, false}) {
            View view(d.id, 435, 220);  // a plot of 400 x 200
            view.gui->sendBool("Linear", linear);
            const auto lines = view.draw();
            std::vector<float> xs;
            float lastEnd = -1.0f;
            int labels = 0;
            for (const std::string& l : lines) {
                float x = 0, y0 = 0, x1 = 0, y1 = 0;
                const size_t at = l.find(".strokeLine (");
                // The offset 13 skips ".strokeLine (". Only vertical lines spanning the whole plot
                // height count as frequency grid lines.
                if (at != std::string::npos && std::sscanf(l.c_str() + at + 13, "%f,%f) (%f,%f)", &x, &y0, &x1, &y1) == 4 &&
                    x == x1 && y0 == 0.0f && y1 == 199.0f)
                    xs.push_back(x);
                const size_t text = l.find(".writeText \"");
                float left = 0, top = 0;
                if (text != std::string::npos) {
                    const size_t close = l.find('"', text + 12);
                    const std::string label = l.substr(text + 12, close - text - 12);
                    // The offset 12 skips ".writeText \"". Only texts whose top is at 203 are
                    // frequency labels, which leaves out the level labels in the right-hand
                    // column.
                    if (std::sscanf(l.c_str() + l.find('[', close), "[%f,%f", &left, &top) == 2 && top == 203.0f) {
                        ++labels;
                        // Each kept label must start more than 2 px after the end of the previous
                        // kept one.
                        EXPECT_GT(left - 2.0f, lastEnd) << label;
                        lastEnd = left + 5.0f * float(label.size());  // the recorder's 5 px per character at size 10
                    }
                }
            }
            // 16 of the 18 frequencies lie at or below 22050 Hz.
            ASSERT_EQ(xs.size(), 16u) << d.id;
            // The lowest grid line sits exactly on the left edge of the plot.
            EXPECT_EQ(xs[0], 0.0f);
            if (linear) {
                // On the linear axis x = 399 * f / 22050, so 1 kHz lands at about 18.10.
                EXPECT_NEAR(xs[7], 399.0f * 1000.0f / 22050.0f, 1e-3f);  // 1 kHz
                EXPECT_NEAR(xs[15], 399.0f * 20000.0f / 22050.0f, 1e-2f);
            } else {
                // On the octave axis x = 399 * (1 + log2(f / 22050) / 8). For 1 kHz, log2 ≈
                // -4.463, which gives about 176.4.
                EXPECT_NEAR(xs[7], 399.0f * (1.0f + std::log2(1000.0f / 22050.0f) / 8.0f), 1e-2f);
                // The low end of the octave axis is linear: 100 Hz lands at 399 * 100 / 22050 *
                // 128 / 8 ≈ 28.95.
                EXPECT_NEAR(xs[2], 399.0f * 100.0f / 22050.0f * 128.0f / 8.0f, 1e-2f);  // the straight segment
            }
            EXPECT_GT(labels, 3);
            // At least one label must be dropped, so the overlap rule has to be doing its work.
            EXPECT_LT(labels, 16);  // some skipped
        }
    }
}

// A press inside the plot captures the pointer and sends the marker's frequency. Drags clamp it to
// the axis range, a release ends capture, and a host value moves the drawn line without echoing
// back.
TEST_F(DisplayCommonTest, MarkerFollowsClicksAndDragsWithLabelsShownOrHidden) {
    for (const Display& d : displays) {
        for (const bool labels : {true, false}) {
            View view(d.id, 435, 220);
            // An alpha of 00 in the label colour hides the labels, and the plot then takes the
            // whole view.
            if (!labels) view.gui->sendText("Label Colour", u"00FFB000");
            // The plot width is 400 with the 35 px label column, or the full 435 without it.
            const float pw = labels ? 400.0f : 435.0f;
            view.gui->sendBool("Linear", true);
            auto& host = view.host;
            const int32_t marker = view.gui->pin("Marker");

            // Outside the plot (the label column and row, shown or not): nothing.
            for (const gmpi_gui::DrawPoint p : {gmpi_gui::DrawPoint{410, 50}, gmpi_gui::DrawPoint{50, 205}}) {
                view.gui->pointerPressed(p);
                EXPECT_FALSE(host.grabbed);
            }
            // Neither press outside the plot may send a marker value.
            EXPECT_EQ(host.lastFromGui(marker), nullptr);

            view.gui->pointerPressed({100, 50});
            EXPECT_TRUE(host.grabbed);
            ASSERT_NE(host.lastFromGui(marker), nullptr);
            const float pressed = host.lastFromGui(marker)->asFloat();
            // On the linear axis, x 100 of 400 gives 100 / 400 * 22050 = 5512.5 Hz.
            EXPECT_NEAR(pressed, 100.0f / pw * 22050.0f, 0.01f) << d.id;
            // The marker is drawn under the pointer.
            auto lines = view.draw();
            char expected[64];
            // The line is drawn at x * (pw - 1) / pw, so x 100 gives 99.75 with labels.
            std::snprintf(expected, sizeof expected, "target.strokeLine (%g,0)", 100.0 * (pw - 1.0) / pw);
            const bool hidden = !labels;
            // Without labels the same press draws at 100 * 434 / 435 ≈ 99.77.
            if (hidden) std::snprintf(expected, sizeof expected, "target.strokeLine (%g,0)", 100.0 * 434.0 / 435.0);
            EXPECT_TRUE(anyContains(lines, expected)) << d.id << " " << expected;

            // A drag past the right edge holds the marker at half the sample rate.
            view.gui->pointerMoved({1000, 50});
            EXPECT_EQ(host.lastFromGui(marker)->asFloat(), 22050.0f);
            const size_t sends = host.fromGui.size();
            // The value is already clamped to 22050, so it is not sent a second time.
            view.gui->pointerMoved({2000, 50});  // unchanged: nothing sent
            EXPECT_EQ(host.fromGui.size(), sends);
            view.gui->pointerMoved({-5, 50});
            EXPECT_EQ(host.lastFromGui(marker)->asFloat(), 0.0f);
            view.gui->pointerReleased({0, 0});
            EXPECT_FALSE(host.grabbed);
            // After the release, moves do not change the marker even inside the plot.
            view.gui->pointerMoved({200, 50});  // no capture: ignored
            EXPECT_EQ(host.lastFromGui(marker)->asFloat(), 0.0f);

            // A marker value from the host moves the line without a send back.
            const size_t before = host.fromGui.size();
            // 11025 is half of 22050, so the line lands at (pw - 1) * 0.5, which is 199.5 with
            // labels.
            view.gui->sendFloat("Marker", 11025.0f);
            lines = view.draw();
            std::snprintf(expected, sizeof expected, "target.strokeLine (%g,0)", double((pw - 1.0f) * 0.5f));
            EXPECT_TRUE(anyContains(lines, expected)) << expected;
            EXPECT_EQ(host.fromGui.size(), before);
        }
    }
}

// Each size is drawn and dragged over, and then the GUI is destroyed. No drawing object may be
// left alive, and the host must be back to one reference.
TEST_F(DisplayCommonTest, TinyAndHugeViewsDrawNothingOutOfPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Size {
        float w, h;
        bool curve;
    };
    // A view loses a 35 px column and a 20 px row to labels. So 37 x 22 leaves a 2 x 2 plot and
    // draws a curve, while 36 x 21 leaves only 1 x 1 and draws none. NaN and negative sizes must
    // draw no curve.
    const Size sizes[] = {{0, 0, false},   {1, 1, false},    {20, 10, false}, {36, 21, false},
                          {37, 22, true},  {nan, 100, false}, {-50, -50, false}, {40000, 300, true}};
    for (const Display& d : displays) {
        for (const Size& s : sizes) {
            standin::GuiHostStub host;
            auto context = standin::DrawContext::recorder({1, 1});
            {
                // The inner scope destroys the GUI before the live-object and reference counts are
                // read below.
                standin::GuiInstance gui(pack(), d.id, gmpi::REG_GUI_GFX, &host);
                // A frame of 16384 samples gives the 8193 bins that the point bound below relies
                // on.
                gui.send("Spectrum In", uniformFrame(16384, 0.5f, 0.5f));
                gui.sendFloat("Marker", 500.0f);
                gui.assignBounds({0, 0, s.w, s.h});
                const auto lines = drawLines(gui, *context);
                EXPECT_FALSE(anyContains(lines, "FAULT")) << d.id << " " << s.w << "x" << s.h;
                EXPECT_FALSE(anyContains(lines, "nan")) << d.id << " " << s.w << "x" << s.h;
                EXPECT_EQ(countPrefix(lines, "factory.makePathShape") > 0, s.curve) << d.id << " " << s.w;
                for (const std::string& l : lines) {
                    float w = 0, h = 0;
                    const size_t at = l.find("makeOffscreen ");
                    if (at == std::string::npos) continue;
                    // The offset 14 skips "makeOffscreen ". Every offscreen bitmap must have a
                    // positive width and height, even for degenerate views.
                    ASSERT_EQ(std::sscanf(l.c_str() + at + 14, "%fx%f", &w, &h), 2);
                    EXPECT_GT(w, 0.0f) << l;
                    EXPECT_GT(h, 0.0f) << l;
                }
                // At most one point per bin.
                size_t points = 0;
                for (const std::string& l : lines) points += l.find(".addSegmentTo") != std::string::npos;
                // There are two paths: the line has at most one point per bin, and the area has
                // the same plus its two closing corners.
                EXPECT_LE(points, 2u * 8193u + 2u);
                // A drag over a plot of no width is ignored.
                gui.pointerPressed({1, 1});
                gui.pointerMoved({5, 1});
            }
            // Every object made through the recorder must be released once the GUI is gone.
            EXPECT_EQ(context->liveObjects(), 0) << d.id;
            // The host's count is back to the single reference held by this test.
            EXPECT_EQ(host.references(), 1);
        }
    }
}

TEST_F(DisplayCommonTest, NanAndInfiniteBinsGiveFiniteCoordinates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Display& d : displays) {
        for (const bool linear : {true, false}) {
            View view(d.id, 235, 120);
            view.gui->sendBool("Linear", linear);
            // Non-finite values are placed in either component, and also in both.
            view.gui->send("Spectrum In", frameWith(256, {{0, nan, 0}, {3, inf, 0}, {4, -inf, inf}, {5, nan, nan},
                                                    {40, 0.5f, 0}, {128, inf, nan}}));
            const auto lines = view.draw();
            // The spectrum display records the area as curve 0 and the line as curve 1. The phase
            // display has its single curve at 0.
            const auto curve = view.points(lines, d.id[0] == 'S' ? 1 : 0);
            ASSERT_GT(curve.size(), 10u);
            for (const Point& p : curve) {
                EXPECT_TRUE(std::isfinite(p.first) && std::isfinite(p.second)) << d.id;
                if (d.id[0] == 'S') {
                    // Spectrum points must stay inside the 100 px plot height, from 0 to 99.
                    EXPECT_TRUE(p.second >= 0.0f && p.second <= 99.0f);
                }
            }
            EXPECT_FALSE(anyContains(lines, "nan")) << view.context->log().text();
            EXPECT_FALSE(anyContains(lines, "inf"));
        }
    }
}

TEST_F(DisplayCommonTest, TheAxisFollowsThePublishedSampleRate) {
    for (const Display& d : displays) {
        // A view 2035 wide gives a 2000 px plot, wide enough for labels up to 40K.
        View view(d.id, 2035, 220);
        // At 44100 Hz the axis ends at 22050, so 40 kHz is not shown.
        EXPECT_FALSE(anyContains(view.draw(), "\"40K\""));
        // At 96000 Hz the axis runs to 48000.
        publishSampleRate(96000.0f);
        const auto lines = view.draw();
        EXPECT_TRUE(anyContains(lines, "\"30K\""));
        EXPECT_TRUE(anyContains(lines, "\"40K\""));
        size_t vertical = 0;
        for (const std::string& l : lines) {
            float x = 0, y0 = 0, x1 = 0, y1 = 0;
            const size_t at = l.find(".strokeLine (");
            if (at != std::string::npos && std::sscanf(l.c_str() + at + 13, "%f,%f) (%f,%f)", &x, &y0, &x1, &y1) == 4)
                vertical += x == x1 && y0 == 0.0f && y1 == 199.0f;
        }
        // All 18 grid frequencies now lie below 48000, against 16 at 44100.
        EXPECT_EQ(vertical, 18u);
        // The published rate is restored so that tests run later see 44100 again.
        publishSampleRate(44100.0f);
    }
}

// Drawing with no host, or with a host that is not a draw target, must return RC_OK without
// drawing.
TEST_F(DisplayCommonTest, AContextWithoutADrawTargetIsSkipped) {
    for (const Display& d : displays) {
        View view(d.id, 235, 120);
        EXPECT_EQ(view.gui->view()->draw(nullptr), gmpi::RC_OK);
        standin::GuiHostStub notATarget;
        EXPECT_EQ(view.gui->view()->draw(static_cast<gmpi::IGuiHost*>(&notATarget)), gmpi::RC_OK);
        // Whatever the view queries on that object, its reference count must end where it started.
        EXPECT_EQ(notATarget.references(), 1);
    }
}

}  // namespace
