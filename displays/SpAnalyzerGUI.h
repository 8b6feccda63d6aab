// SpAnalyzerGUI: the spectrum analyser's display. Draws the magnitude of the
// frame taken against frequency, as a line and as an area filled down to the
// bottom edge (or up to the top), with nine level lines labelled in decibels
// (0 dB to -60 dB, and "-oo" at the bottom) or in volts (5.0 v to 1.0 v).
// Where one pixel column spans several bins it shows the strongest.
//
// Pins: 0 frame, 1 hold, 2..5 colours (background top and bottom, line,
// fill), 6 fill above, 7..10 colours (grid, labels, reference line,
// marker), 11 line width (1..4), 12 linear axis, 13 volts, 14 octaves,
// 15 marker frequency (Hz), 16 dump trigger, 17 dump name.
//
// The dump of the frame shown (the held one, while held) is triggered by pin
// 16 and reads frameBins, binCount and dumpBaseName; onDumpTriggerChanged is
// its one entry point.
#pragma once

#include "displays/analyzer_display.h"

class SpAnalyzerGUI final : public AnalyzerDisplay {
public:
    SpAnalyzerGUI();

    void onCurveStyleChanged();
    void onLineWidthChanged();
    void onLevelScaleChanged();
    void onDumpTriggerChanged();
    void onDumpNameChanged();

private:
    enum Colour { BackgroundTop, BackgroundBottom, Line, Fill, GridLines, Labels, Reference, Marker };

    void drawLevelLines(const GridPainting& painting) override;
    int referenceColour() const override { return Reference; }
    void drawCurve(const gmpi_gui::DrawTargetRef& target, const AnalyzerPlot& plot) override;
    void buildCurve(const gmpi_gui::DrawTargetRef& target, const AnalyzerPlot& plot);
    // A column's height, 0 (bottom) to 1 (top), from its amplitude.
    float levelOf(float amplitude) const;

    BoolGuiPin fillAboveIn;
    IntGuiPin lineWidthIn;
    BoolGuiPin voltsIn;
    BoolGuiPin dumpTrigger;
    StringGuiPin dumpName;

    bool fillAbove = false;
    bool voltsScale = false;
    WString16 dumpBaseName;
    float lineWidth = 1.0f;
};
