// The spectrum display through the recorder: curve points of known peaks in
// volts and decibels, the strongest bin of a column, the area's edge, level
// lines and labels, and which change drops which bitmap.
#include <functional>

#include "tests/analysers/analyser_rig.h"

namespace {

using namespace analyser_rig;

// Reuses the DisplayTest fixture for the spectrum display alone.
class SpectrumDisplayTest : public DisplayTest {};

// 235 x 120 with labels: a plot of 200 x 100, so y = 99 - level * 99; with
// the linear axis column x shows bin x * 128 / 199 of a 129-bin frame.
TEST_F(SpectrumDisplayTest, VoltsPlaceAmplitudesOnTheirLines) {
    View view("SpAnalyzer", 235, 120);
    view.gui->sendBool("Linear", true);
    view.gui->sendBool("Volts", true);
    // Amplitudes are 0.5 at bin 32, |(0, -0.1)| = 0.1 at bin 64 and |(0.6, 0.8)| = 1.0 at bin 100.
    // Through x * 128 / 199, those bins fall on columns 50, 100 and 156.
    view.gui->send("Spectrum In", frameWith(256, {{32, 0.5f, 0.0f}, {64, 0.0f, -0.1f}, {100, 0.6f, 0.8f}}));
    const auto lines = view.draw();
    // Index 0 is the filled area and index 1 is the stroked line.
    const auto area = view.points(lines, 0), line = view.points(lines, 1);
    ASSERT_FALSE(line.empty());
    // The line: one point per new bin, starting at column 0.
    EXPECT_EQ(line.front(), Point(0.0f, 99.0f));
    EXPECT_EQ(line.back().first, 199.0f);
    EXPECT_EQ(line.size(), 129u);
    ASSERT_NE(pointAt(line, 50), nullptr);
    EXPECT_FLOAT_EQ(pointAt(line, 50)->second, 99.0f * 0.375f);   // 0.5: the 5.0 v line
    EXPECT_FLOAT_EQ(pointAt(line, 100)->second, 99.0f * 0.875f);  // 0.1: the 1.0 v line
    EXPECT_FLOAT_EQ(pointAt(line, 156)->second, 0.0f);            // 1.0: above 8 v, the top
    // The area: the same points, closed along the bottom edge.
    ASSERT_EQ(area.size(), line.size() + 2);
    EXPECT_TRUE(std::equal(line.begin(), line.end(), area.begin()));
    EXPECT_EQ(area[area.size() - 2], Point(199.0f, 99.0f));
    EXPECT_EQ(area.back(), Point(0.0f, 99.0f));
}

TEST_F(SpectrumDisplayTest, DecibelsPlaceAmplitudesOnTheirLines) {
    View view("SpAnalyzer", 235, 120);
    view.gui->sendBool("Linear", true);
    view.gui->send("Spectrum In", frameWith(256, {{32, 1.0f, 0.0f}, {64, 0.001f, 0.0f}, {100, 2.0f, 0.0f}}));
    const auto line = view.points(view.draw(), 1);
    ASSERT_NE(pointAt(line, 50), nullptr);
    EXPECT_NEAR(pointAt(line, 50)->second, 99.0f * 0.125f, 0.01f);   // 0 dB
    EXPECT_NEAR(pointAt(line, 100)->second, 99.0f * 0.875f, 0.01f);  // -60 dB
    // Amplitude 2.0 is about +6 dB, which is 0.6 of an eighth above 0 dB. That gives y ≈ 99 * 0.05
    // ≈ 4.95.
    EXPECT_GT(pointAt(line, 156)->second, 0.0f);                     // +6 dB stays below the top line
    EXPECT_LT(pointAt(line, 156)->second, 99.0f * 0.125f);
    // Bin 0 is empty, and zero amplitude sits on the bottom line.
    EXPECT_EQ(pointAt(line, 0)->second, 99.0f);                      // silence: the "-oo" line
}

TEST_F(SpectrumDisplayTest, AColumnSpanningSeveralBinsShowsTheStrongest) {
    // Labels hidden: a plot of 20 x 50; column 2 spans bins 7 to 13.
    View view("SpAnalyzer", 20, 50);
    // Hiding labels makes the 20 x 50 view entirely plot, so y runs from 0 to 49.
    view.gui->sendText("Label Colour", u"00FFB000");
    view.gui->sendBool("Linear", true);
    view.gui->sendBool("Volts", true);
    // Bin 10 has amplitude 0.8, which is 8 v and so exactly the top. Bin 13 has 0.1.
    view.gui->send("Spectrum In", frameWith(256, {{10, 0.0f, 0.8f}, {13, 0.1f, 0.0f}}));
    const auto line = view.points(view.draw(), 1);
    ASSERT_EQ(line.size(), 20u);
    // Column 2 takes the larger of its bins, and bin 10 puts it at the top.
    EXPECT_FLOAT_EQ(line[2].second, 0.0f);
    EXPECT_FLOAT_EQ(line[1].second, 49.0f);
    // Column 3 stays at the bottom, so bin 13's 0.1 is not shown there.
    EXPECT_FLOAT_EQ(line[3].second, 49.0f);
}

TEST_F(SpectrumDisplayTest, OctaveAxisPlotsEachBinOnceAndEndsOnTheLast) {
    View view("SpAnalyzer", 435, 120);  // a plot 400 wide
    view.gui->send("Spectrum In", uniformFrame(256, 0.5f, 0.0f));
    const auto line = view.points(view.draw(), 1);
    ASSERT_GT(line.size(), 50u);
    // The line never has more points than the 129 bins of a 256-sample frame.
    EXPECT_LE(line.size(), 129u);
    EXPECT_EQ(line.back().first, 399.0f);
    // The x values strictly increase, so no bin gets a second point at another column.
    for (size_t i = 1; i < line.size(); ++i) EXPECT_LT(line[i - 1].first, line[i].first);
    // At the low end several columns share a bin: the first few bins land
    // on columns far apart.
    EXPECT_GT(line[2].first - line[1].first, 5.0f);
}

TEST_F(SpectrumDisplayTest, FillAboveClosesTheAreaAlongTheTopEdge) {
    View view("SpAnalyzer", 235, 120);
    view.gui->sendBool("Fill Above", true);
    view.gui->send("Spectrum In", uniformFrame(256, 0.5f, 0.0f));
    const auto lines = view.draw();
    const auto area = view.points(lines, 0);
    ASSERT_GE(area.size(), 3u);
    // With Fill Above, the area closes through the top corners (199, 0) and then (0, 0) instead of
    // the bottom ones.
    EXPECT_EQ(area[area.size() - 2], Point(199.0f, 0.0f));
    EXPECT_EQ(area.back(), Point(0.0f, 0.0f));
    EXPECT_TRUE(anyContains(lines, "finishFigure 1"));
}

TEST_F(SpectrumDisplayTest, LineAndAreaFollowTheirColoursAndWidth) {
    struct Case {
        const char16_t* line;
        const char16_t* fill;
        int32_t width;
        size_t paths;
        const char* stroke;  // expected stroke width text, or null for no stroke
    };
    // Each row gives the line colour, fill colour, width, expected path count and expected stroke
    // text. An empty text uses the default colour, and an alpha of 00 drops that curve's path.
    // Widths are clamped to the range 1 to 4, so 0 draws as 1 and 9 draws as 4.
    const Case cases[] = {
        {u"", u"", 0, 2, "width=1 "},
        {u"", u"", 3, 2, "width=3 "},
        {u"", u"", 9, 2, "width=4 "},
        {u"", u"00FFFFFF", 1, 1, "width=1 "},
        {u"00FFFFFF", u"", 1, 1, nullptr},
        {u"00FFFFFF", u"00FFFFFF", 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        View view("SpAnalyzer", 235, 120);
        view.gui->sendText("Line Colour", c.line);
        view.gui->sendText("Fill Colour", c.fill);
        view.gui->sendInt("Line Width", c.width);
        view.gui->send("Spectrum In", uniformFrame(256, 0.5f, 0.0f));
        const auto lines = view.draw();
        EXPECT_EQ(countPrefix(lines, "factory.makePathShape"), c.paths);
        bool stroked = false, painted = false;
        for (const std::string& l : lines) {
            stroked = stroked || (l.find(".strokeShape") != std::string::npos);
            painted = painted || (l.find(".paintShape") != std::string::npos);
            if (c.stroke && l.find(".strokeShape") != std::string::npos) {
                EXPECT_NE(l.find(c.stroke), std::string::npos) << l;
            }
        }
        EXPECT_EQ(stroked, c.stroke != nullptr);
        // The area is painted only when the fill keeps its default colour, that is, when the text
        // is empty.
        EXPECT_EQ(painted, c.fill[0] == 0);
    }
}

// The level labels sit in the right-hand column starting at x 200. The nine level lines span the
// full 235 px width, with the reference line drawn in its own paint.
TEST_F(SpectrumDisplayTest, LevelLinesAndLabelsInEachScale) {
    for (const bool volts : {false, true}) {
        View view("SpAnalyzer", 235, 120);
        view.gui->sendBool("Volts", volts);
        const auto lines = view.draw();
        std::vector<std::string> levelLabels, levelLines;
        for (const std::string& l : lines) {
            if (l.find(".writeText") != std::string::npos && l.find(" [200,") != std::string::npos)
                levelLabels.push_back(l.substr(l.find('"')));
            if (l.find(".strokeLine (0,") != std::string::npos && l.find(") (234,") != std::string::npos) levelLines.push_back(l);
        }
        // Decibels label eight of the nine lines, from 0 dB down to "-oo". Volts label five.
        const std::vector<std::string> expectedLabels =
            volts ? std::vector<std::string>{"\"5.0 v\" ", "\"4.0 v\" ", "\"3.0 v\" ", "\"2.0 v\" ", "\"1.0 v\" "}
                  : std::vector<std::string>{"\"0 dB\" ",   "\"-10 dB\" ", "\"-20 dB\" ", "\"-30 dB\" ",
                                             "\"-40 dB\" ", "\"-50 dB\" ", "\"-60 dB\" ", "\"-oo\" "};
        ASSERT_EQ(levelLabels.size(), expectedLabels.size());
        for (size_t i = 0; i < levelLabels.size(); ++i)
            EXPECT_EQ(levelLabels[i].substr(0, expectedLabels[i].size()), expectedLabels[i]);
        // Nine lines across the whole width; the reference line (0 dB or
        // 5 v) in its own colour, the others in the grid colour.
        ASSERT_EQ(levelLines.size(), 9u);
        const size_t reference = volts ? 3 : 1;
        for (size_t i = 0; i < 9; ++i) {
            char expectedFrom[64];
            std::snprintf(expectedFrom, sizeof expectedFrom, "strokeLine (0,%g) (234,%g) ",
                          double(99.0f * float(i) * 0.125f), double(99.0f * float(i) * 0.125f));
            EXPECT_NE(levelLines[i].find(expectedFrom), std::string::npos) << levelLines[i];
        }
        // Paint numbers: grid paint, label paint, reference paint made in that order.
        const std::string gridPaint = levelLines[0].substr(levelLines[0].find("paint#")).substr(0, 7);
        const std::string refPaint = levelLines[reference].substr(levelLines[reference].find("paint#")).substr(0, 7);
        EXPECT_NE(gridPaint, refPaint);
        for (size_t i = 0; i < 9; ++i)
            if (i != reference) {
                EXPECT_NE(levelLines[i].find(gridPaint), std::string::npos);
            }
    }
}

TEST_F(SpectrumDisplayTest, WithLabelsHiddenTheReferenceLineTakesTheGridColour) {
    View view("SpAnalyzer", 235, 120);
    view.gui->sendText("Label Colour", u"00FFB000");
    const auto lines = view.draw();
    EXPECT_EQ(countPrefix(lines, "factory.makeTextStyle"), 0u);
    EXPECT_FALSE(anyContains(lines, "writeText"));
    std::vector<std::string> levelLines;
    for (const std::string& l : lines)
        if (l.find(".strokeLine (0,") != std::string::npos && l.find(") (234,") != std::string::npos) levelLines.push_back(l.substr(l.find("paint#")));
    ASSERT_EQ(levelLines.size(), 9u);
    // With labels hidden, the reference line shares the grid paint with every other level line.
    for (const std::string& l : levelLines) EXPECT_EQ(l, levelLines[0]);
    // The plot is the whole view: no label backgrounds, the gradient to the bottom.
    EXPECT_TRUE(anyContains(lines, "target.paintRect [0,0,234,119]"));
    EXPECT_EQ(countPrefix(lines, "target.paintRect"), 1u);
}

// Which change drops which bitmap, and which asks for a repaint: the grid is
// rebuilt when a draw makes a text style, the curve when it makes a path.
TEST_F(SpectrumDisplayTest, WhatDropsWhichBitmap) {
    View view("SpAnalyzer", 235, 120);
    auto& gui = *view.gui;
    gui.send("Spectrum In", uniformFrame(256, 0.3f, 0.0f));
    view.draw();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool grid, curve, repaint;
    };
    // The draw before this list builds both bitmaps, and each case then changes one thing from the
    // state left by the cases above it. A value equal to the current one changes nothing: Fill
    // Above sent again, or width 10, which clamps to the same 4 as 9. Octaves of 0 are ignored. A
    // marker change only repaints. A new sample rate rebuilds the grid on the next draw without
    // asking for a repaint.
    const Case cases[] = {
        {"frame", [&] { gui.send("Spectrum In", uniformFrame(256, 0.2f, 0.0f)); }, false, true, true},
        {"colour", [&] { gui.sendText("Grid Colour", u"40FFFFFE"); }, true, true, true},
        {"fill above", [&] { gui.sendBool("Fill Above", true); }, false, true, true},
        {"fill above again", [&] { gui.sendBool("Fill Above", true); }, false, false, false},
        {"line width 3", [&] { gui.sendInt("Line Width", 3); }, false, true, true},
        {"line width 9 (4)", [&] { gui.sendInt("Line Width", 9); }, false, true, true},
        {"line width 10 (still 4)", [&] { gui.sendInt("Line Width", 10); }, false, false, false},
        {"linear", [&] { gui.sendBool("Linear", true); }, true, true, true},
        {"volts", [&] { gui.sendBool("Volts", true); }, true, true, true},
        {"octaves 6", [&] { gui.sendInt("Octaves", 6); }, true, true, true},
        {"octaves 0", [&] { gui.sendInt("Octaves", 0); }, false, false, false},
        {"marker", [&] { gui.sendFloat("Marker", 1000.0f); }, false, false, true},
        {"dump name", [&] { gui.sendText("Dump Name", u"x"); }, false, false, false},
        {"hold", [&] { gui.sendBool("Hold", true); }, false, false, false},
        {"frame while held", [&] { gui.send("Spectrum In", uniformFrame(256, 0.9f, 0.0f)); }, false, false, false},
        {"view size", [&] { gui.assignBounds({0, 0, 240, 120}); }, true, true, true},
        {"sample rate", [&] { publishSampleRate(48000.0f); }, true, false, false},
    };
    for (const Case& c : cases) {
        const int32_t before = view.host.invalidations;
        c.change();
        EXPECT_EQ(view.host.invalidations > before, c.repaint) << c.what;
        const auto lines = view.draw();
        // One text style made means the grid bitmap was rebuilt. Two paths made means the curve
        // bitmap was rebuilt.
        EXPECT_EQ(countPrefix(lines, "factory.makeTextStyle") == 1, c.grid) << c.what;
        EXPECT_EQ(countPrefix(lines, "factory.makePathShape") == 2, c.curve) << c.what;
        // Both bitmaps are placed on every draw, whether rebuilt or kept.
        EXPECT_EQ(countPrefix(lines, "target.placeBitmap"), 2u) << c.what;
        EXPECT_EQ(view.context->liveObjects(), 2) << c.what;  // the two bitmaps kept
        EXPECT_FALSE(anyContains(lines, "FAULT")) << c.what;
    }
}

TEST_F(SpectrumDisplayTest, AnUnchangedRepaintOnlyPlacesTheBitmaps) {
    View view("SpAnalyzer", 235, 120);
    view.gui->send("Spectrum In", uniformFrame(256, 0.3f, 0.0f));
    view.gui->sendFloat("Marker", 1000.0f);
    view.draw();
    const auto lines = view.draw();
    std::vector<std::string> kinds;
    for (const std::string& l : lines) kinds.push_back(l.substr(0, l.find(' ')));
    // With nothing changed, a draw is only this: the plot gradient, the label column and row
    // backgrounds, both stored bitmaps, and the marker line with its paint.
    const std::vector<std::string> expected = {
        "target.makeGradientStops", "target.makeLinearPaint", "target.paintRect", "target.makeSolidPaint",
        "target.paintRect",         "target.paintRect",       "target.placeBitmap", "target.placeBitmap",
        "target.makeSolidPaint",    "target.strokeLine"};
    EXPECT_EQ(kinds, expected) << view.context->log().text();
    EXPECT_EQ(lines[2], "target.paintRect [0,0,199,99] paint#" + lines[2].substr(lines[2].find('#') + 1));
    // The label column lies to the right of the plot and the label row below it.
    EXPECT_NE(lines[4].find("[199,0,234,99]"), std::string::npos);
    EXPECT_NE(lines[5].find("[0,99,234,119]"), std::string::npos);
    // The first bitmap covers the whole view.
    EXPECT_NE(lines[6].find("[0,0,235,120] opacity=1 interpolation=1 source=[0,0,235,120]"), std::string::npos);
    // The marker's paint is opaque red and is made just before its line.
    EXPECT_NE(lines[8].find("rgba(1,0,0,1)"), std::string::npos);
}

}  // namespace
