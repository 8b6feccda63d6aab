/*
 * Implements the spectrum display on top of AnalyzerDisplay. The constructor wires pins 0 to 17 to
 * the shared callbacks and to the ones here. Each style change drops the cached bitmaps that
 * depend on it and asks for a repaint. The base draw calls drawLevelLines while it builds the grid
 * bitmap, and calls drawCurve for the curve. drawCurve has buildCurve render the curve once into
 * curveBitmap, using the strongest bin of each plotted column.
 */
#include "displays/SpAnalyzerGUI.h"

#include <algorithm>
#include <cmath>

#include "displays/files/spectrum_dump.h"
#include "displays/label_text.h"
#include "plugin_framework/gui/gui_registration.h"
#include "spectral/core/level_tables.h"

using namespace gmpi_gui;

namespace {

// One default per Colour entry, in the enum's order; all 8 are passed as the colour count.
constexpr uint32_t SPECTRUM_COLOUR_DEFAULTS[] = {0xFF004080, 0xFF000000, 0xFFFFFFFF, 0x60FFFFFF,
                                                 0x40FFFFFF, 0xFFFFB000, 0xFFFFB000, 0xFFFF0000};

// Nine level lines, the top one (i = 0) at +10 dB or 8 volts.
constexpr int LEVEL_LINES = 9;

}  // namespace

SpAnalyzerGUI::SpAnalyzerGUI()
    : AnalyzerDisplay(SPECTRUM_COLOUR_DEFAULTS, 8, {BackgroundTop, BackgroundBottom, GridLines, Labels, Marker}) {
    registerGuiPin(0, &frameIn, &AnalyzerDisplay::onFrameChanged);
    registerGuiPin(1, &holdIn, &AnalyzerDisplay::onHoldChanged);
    // colourPins[0..3] take pins 2 to 5 and colourPins[4..7] take pins 7 to 10, skipping pin 6, so
    // each colourPins index equals its Colour value.
    for (int i = 0; i < 4; ++i) registerGuiPin(2 + i, &colourPins[i], &AnalyzerDisplay::onColourChanged);
    registerGuiPin(6, &fillAboveIn, &SpAnalyzerGUI::onCurveStyleChanged);
    for (int i = 4; i < 8; ++i) registerGuiPin(3 + i, &colourPins[i], &AnalyzerDisplay::onColourChanged);
    registerGuiPin(11, &lineWidthIn, &SpAnalyzerGUI::onLineWidthChanged);
    registerGuiPin(12, &linearIn, &AnalyzerDisplay::onLinearAxisChanged);
    registerGuiPin(13, &voltsIn, &SpAnalyzerGUI::onLevelScaleChanged);
    registerGuiPin(14, &octavesIn, &AnalyzerDisplay::onOctavesChanged);
    registerGuiPin(15, &markerIn, &AnalyzerDisplay::onMarkerChanged);
    registerGuiPin(16, &dumpTrigger, &SpAnalyzerGUI::onDumpTriggerChanged);
    registerGuiPin(17, &dumpName, &SpAnalyzerGUI::onDumpNameChanged);
}

void SpAnalyzerGUI::onCurveStyleChanged() {
    if (fillAboveIn.value == fillAbove) return;
    fillAbove = fillAboveIn.value;
    dropCurve();
    invalidateView();
}

void SpAnalyzerGUI::onLineWidthChanged() {
    const float requested = static_cast<float>(lineWidthIn.value);
    // Clamped to 1..4 pixels, so 0 gives 1 and 7 gives 4; only the curve is stroked with this
    // width, so only the curve bitmap is dropped.
    const float w = requested < 1.0f ? 1.0f : (requested > 4.0f ? 4.0f : requested);
    if (w == lineWidth) return;
    lineWidth = w;
    dropCurve();
    invalidateView();
}

void SpAnalyzerGUI::onLevelScaleChanged() {
    if (voltsIn.value == voltsScale) return;
    // The scale changes both the level labels in the grid bitmap and the curve heights from
    // levelOf, so both bitmaps go.
    dropBoth();
    voltsScale = voltsIn.value;
    invalidateView();
}

// The dump of the frame shown (spectrum_dump.h), on every update of the
// trigger that is true, with a frame and a name; it blocks this callback
// while it writes.
void SpAnalyzerGUI::onDumpTriggerChanged() {
    if (!dumpTrigger.value || binCount == 0 || dumpBaseName.empty()) return;
    const int bins = std::min(static_cast<int>(binCount), static_cast<int>(frameBins.size() / 2));
    writeSpectrumDump(frameBins.data(), bins, dumpBaseName);
}

void SpAnalyzerGUI::onDumpNameChanged() { dumpBaseName = dumpName.value; }

void SpAnalyzerGUI::drawLevelLines(const GridPainting& p) {
    // The reference line is the one labelled 5.0 v (i = 3, 8 - 3) on the volts scale, or 0 dB (i =
    // 1, (1 - 1) * 10) in decibels.
    const int referenceLine = voltsScale ? 3 : 1;
    for (int i = 0; i < LEVEL_LINES; ++i) {
        // Lines sit at eighths of the last plot row: with plotHeight 201, y runs 0, 25, ..., 200,
        // so i = 8 lies on the bottom row.
        const float y = (p.plot.plotHeight - 1.0f) * static_cast<float>(i) * 0.125f;
        if (p.lines) {
            // The reference colour is used only while labels are shown, that colour is visible and
            // its paint exists; otherwise the line takes the grid colour.
            const bool reference = i == referenceLine && p.plot.labels && colourShown(Reference) && p.referencePaint;
            p.target->strokeLine({0.0f, y}, {p.plot.width - 1.0f, y}, reference ? p.referencePaint : p.linePaint,
                                 1.0f, 0);
        }
        if (!p.plot.labels) continue;
        if (voltsScale) {
            if (i >= 3 && i <= 7) p.writeLevelLabel(LabelText("%.1f v", static_cast<double>(8 - i)).c_str(), y);
        } else if (i == 8) {
            p.writeLevelLabel("-oo", y);
        } else if (i >= 1) {
            p.writeLevelLabel(LabelText("%.0f dB", static_cast<double>((1 - i) * 10)).c_str(), y);
        }
    }
}

float SpAnalyzerGUI::levelOf(float amplitude) const {
    const float level = voltsScale ? amplitude * 1.25f : levelToPosition(amplitude) * 0.875f;
    // Zero, negative and NaN levels sit on the bottom row, and anything above 1 stops at the top.
    if (!(level > 0.0f)) return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

void SpAnalyzerGUI::drawCurve(const DrawTargetRef& target, const AnalyzerPlot& plot) {
    if (!colourShown(Line) && !colourShown(Fill)) return;
    if (!curveBitmap) buildCurve(target, plot);
    // A failed build leaves curveBitmap null, so the next draw tries again.
    if (!curveBitmap) return;
    const DrawRect destination{0.0f, 0.0f, plot.width, plot.height};
    target->placeBitmap(curveBitmap.get(), &destination, 1.0f, 1, &bounds);
}

void SpAnalyzerGUI::buildCurve(const DrawTargetRef& target, const AnalyzerPlot& plot) {
    const InterfaceRef<IDrawFactory> factory = target.fetchFactoryRef();
    InterfaceRef<IPathShape> area, line;
    InterfaceRef<IPathWriter> areaWriter, lineWriter;
    if (colourShown(Fill)) {
        area = makePathShapeRef(factory);
        areaWriter = openWriterRef(area);
    }
    if (colourShown(Line)) {
        line = makePathShapeRef(factory);
        lineWriter = openWriterRef(line);
    }
    if (!areaWriter && !lineWriter) return;

    const float bottom = plot.plotHeight - 1.0f;
    forEachPlottedColumn(plot, [&](float x, int32_t bin, int32_t previous) {
        // The strongest of the bins since the last plotted column, so no bin
        // between two columns is lost.
        float power = 0.0f;
        // Covers bins previous + 1 up to bin, so previous 3 and bin 6 cover bins 4, 5 and 6; the
        // first column (previous -1) covers bins 0 up to bin.
        for (int32_t b = previous + 1; b <= bin; ++b) {
            const float re = frameBins[2 * size_t(b)], im = frameBins[2 * size_t(b) + 1];
            // Squared magnitudes are compared, and only the largest is square-rooted, once per
            // column.
            const float p = re * re + im * im;
            if (p > power) power = p;
        }
        const float y = bottom - levelOf(std::sqrt(power)) * bottom;
        if (previous < 0) {
            if (areaWriter) areaWriter->startFigure({0.0f, y}, FIGURE_FILLED);
            if (lineWriter) lineWriter->startFigure({0.0f, y}, FIGURE_HOLLOW);
        } else {
            if (areaWriter) areaWriter->addSegmentTo({x, y});
            if (lineWriter) lineWriter->addSegmentTo({x, y});
        }
    });
    if (areaWriter) {
        // The area closes along the top edge when filling above, or along the bottom row
        // otherwise, running through the last plot column and back to x = 0.
        const float edge = fillAbove ? 0.0f : bottom;
        areaWriter->addSegmentTo({plot.plotWidth - 1.0f, edge});
        areaWriter->addSegmentTo({0.0f, edge});
        areaWriter->finishFigure(FIGURE_CLOSED);
        areaWriter->commit();
    }
    if (lineWriter) {
        lineWriter->finishFigure(FIGURE_OPEN);
        lineWriter->commit();
    }

    // The offscreen target covers the whole view, so the path coordinates match the view and the
    // bitmap is placed at its origin.
    const OffscreenTargetRef offscreen = target.makeOffscreenRef({plot.width, plot.height});
    if (!offscreen) return;
    offscreen->openDrawing();
    const DrawColor clear{0.0f, 0.0f, 0.0f, 0.0f};
    offscreen->clearTo(&clear);
    if (areaWriter) {
        const InterfaceRef<IPaint> paint = offscreen.makeSolidPaintRef(colours[Fill]);
        if (paint) offscreen->paintShape(area.get(), paint.get(), 0);
    }
    if (lineWriter) {
        const InterfaceRef<IPaint> paint = offscreen.makeSolidPaintRef(colours[Line]);
        if (paint) offscreen->strokeShape(line.get(), paint.get(), lineWidth, 0);
    }
    offscreen->closeDrawing();
    curveBitmap = offscreen.takeBitmapRef();
}

// Registered under the same name the DSP half uses.
QSM_REGISTER_GFX_MODULE(SpAnalyzerGUI, W16("SpAnalyzer"));
