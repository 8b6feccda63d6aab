/*
 * Implements the display that the analysers share. Each pin callback stores its new setting, drops
 * the cached bitmaps it affects and asks for a repaint, and the next draw rebuilds those bitmaps.
 * positionToFrequency and frequencyToPosition map 0..1 across the plot to Hz and back. They place
 * the grid lines and the marker, and they turn pointer presses and drags into marker moves.
 */
#include "displays/analyzer_display.h"

#include <cmath>
#include <cstring>

#include "displays/analyzer_sample_rate.h"
#include "displays/colour_text.h"
#include "displays/label_text.h"

using namespace gmpi_gui;

namespace {

// The frequencies of the vertical grid lines, in Hz.
constexpr float GRID_FREQUENCIES[] = {0,     50,    100,   200,   300,   500,   750,   1000,  1500,
                                      2000,  3000,  5000,  7500,  10000, 15000, 20000, 30000, 40000};

float clampUnit(float p) {
    if (!(p > 0.0f)) return 0.0f;  // NaN goes to the low end
    return p > 1.0f ? 1.0f : p;
}

// Only equal bit patterns match: -0 and +0 differ, and a NaN never matches, so a NaN always counts
// as a change.
bool sameBits(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

int32_t textLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

}  // namespace

void GridPainting::writeLevelLabel(const char* text, float y) const {
    if (!textStyle) return;
    // The box spans x = W - 35 to W - 5, from y down one text height; buildGrid switches the style
    // to right alignment first, so labels end at W - 5.
    const DrawRect layout{plot.width - 35.0f, y, plot.width - 5.0f, y + textHeight};
    target->writeText(text, textLength(text), textStyle, &layout, labelPaint, 0);
}

AnalyzerDisplay::AnalyzerDisplay(const uint32_t* defaultColours, int count, ColourRoles colourRoles)
    : colourCount(count > MAX_COLOURS ? MAX_COLOURS : count), roles(colourRoles) {
    for (int i = 0; i < colourCount; ++i) {
        defaults[i] = colourFromArgb(defaultColours[i]);
        colours[i] = defaults[i];
    }
}

AnalyzerDisplay::~AnalyzerDisplay() { dropBoth(); }

float AnalyzerDisplay::positionToFrequency(float position) const {
    const float p = clampUnit(position);
    const float fraction = linearAxis ? p : OctaveAxis(static_cast<int32_t>(octaves)).fraction(p);
    // Linear at 48000 Hz: position 0.5 gives fraction 0.5, so 0.5 * 48000 * 0.5 = 12000 Hz.
    // Positions are clamped before mapping.
    return fraction * sampleRate * 0.5f;
}

float AnalyzerDisplay::frequencyToPosition(float frequency) const {
    const float a = 2.0f * frequency / sampleRate;
    // The inverse: 12000 Hz at 48000 gives a = 0.5. Here the result, not the input, is clamped to
    // 0..1.
    return clampUnit(linearAxis ? a : OctaveAxis(static_cast<int32_t>(octaves)).position(a));
}

// Pin callbacks.

void AnalyzerDisplay::onFrameChanged() {
    // While held, the stored frame stays and so does its curve; releasing shows nothing new until
    // the next frame arrives.
    if (held) return;
    // Eight bytes per bin, an (re, im) float pair; trailing bytes are dropped, so 4100 bytes give
    // 512 bins.
    binCount = static_cast<int32_t>(static_cast<uint32_t>(frameIn.value.byteCount()) / 8u);
    frameBins.resize(2 * static_cast<size_t>(binCount));
    if (binCount > 0) std::memcpy(frameBins.data(), frameIn.value.bytes(), 8 * static_cast<size_t>(binCount));
    frameTaken();
    dropCurve();
    invalidateView();
}

void AnalyzerDisplay::onHoldChanged() { held = holdIn.value; }

void AnalyzerDisplay::onColourChanged() {
    for (int i = 0; i < colourCount; ++i)
        colours[i] = colourPins[i].value.empty() ? defaults[i] : parseColour(colourPins[i].value);
    dropBoth();
    invalidateView();
}

void AnalyzerDisplay::onLinearAxisChanged() {
    if (linearIn.value == linearAxis) return;
    linearAxis = linearIn.value;
    dropBoth();
    invalidateView();
}

void AnalyzerDisplay::onOctavesChanged() {
    // Counts below 1 are ignored and the previous count is kept.
    if (octavesIn.value < 1) return;
    // Counts beyond what the axis can hold in float are capped.
    const float n = static_cast<float>(octavesIn.value > MAX_OCTAVES ? MAX_OCTAVES : octavesIn.value);
    if (n == octaves) return;
    octaves = n;
    dropBoth();
    invalidateView();
}

void AnalyzerDisplay::onMarkerChanged() {
    // Compared bitwise, so a NaN marker is stored and repainted each time.
    if (sameBits(markerIn.value, markerFrequency)) return;
    markerFrequency = markerIn.value;
    invalidateView();
}

// Drawing.

AnalyzerPlot AnalyzerDisplay::plotFor(const DrawRect& r) const {
    AnalyzerPlot plot;
    plot.width = r.right - r.left;
    plot.height = r.bottom - r.top;
    // Labels show whenever the label colour is visible; a 300 x 200 view then gives a 265 x 180
    // plot.
    plot.labels = colourShown(roles.labels);
    plot.plotWidth = plot.labels ? plot.width - LABEL_COLUMN : plot.width;
    plot.plotHeight = plot.labels ? plot.height - LABEL_ROW : plot.height;
    return plot;
}

int32_t AnalyzerDisplay::draw(gmpi::IMpUnknown* context) {
    const DrawTargetRef target = DrawTargetRef::fromContext(context);
    if (!target) return gmpi::RC_OK;

    const float published = analyzerSampleRate();
    // A rate that is not finite and positive is ignored. Only the grid bitmap depends on the rate,
    // because the curve maps columns to bins without it and the marker is redrawn at every draw.
    if (published != sampleRate && std::isfinite(published) && published > 0.0f) {
        dropGrid();
        sampleRate = published;
    }

    const AnalyzerPlot plot = plotFor(bounds);
    // Compared bitwise, so any size change rebuilds both bitmaps at this draw.
    if (!sameBits(plot.width, storedWidth) || !sameBits(plot.height, storedHeight)) {
        storedWidth = plot.width;
        storedHeight = plot.height;
        dropBoth();
    }
    // A view of no drawable size shows nothing.
    if (!(plot.width >= 1.0f && plot.height >= 1.0f)) return gmpi::RC_OK;

    drawBackground(target, plot);
    if (plot.labels) {
        const InterfaceRef<IPaint> black = target.makeSolidPaintRef({0.0f, 0.0f, 0.0f, 1.0f});
        if (black) {
            // The column starts at x = W - 36 and the row at y = H - 21, the last plot column and
            // row (pw - 1, ph - 1).
            const DrawRect column{plot.width - 36.0f, 0.0f, plot.width - 1.0f, plot.height - 21.0f};
            const DrawRect row{0.0f, plot.height - 21.0f, plot.width - 1.0f, plot.height - 1.0f};
            target->paintRect(&column, black.get());
            target->paintRect(&row, black.get());
        }
    }
    if (colourShown(roles.gridLines) || plot.labels) {
        if (!gridBitmap) buildGrid(target, plot);
        if (gridBitmap) {
            const DrawRect destination{0.0f, 0.0f, plot.width, plot.height};
            target->placeBitmap(gridBitmap.get(), &destination, 1.0f, 1, &bounds);
        }
    }
    if (binCount != 0 && plot.holdsCurve()) drawCurve(target, plot);
    drawMarker(target, plot);
    return gmpi::RC_OK;
}

void AnalyzerDisplay::drawBackground(const DrawTargetRef& target, const AnalyzerPlot& plot) {
    // A vertical gradient from y = 0 to ph - 1, skipped when both ends are transparent.
    if (!colourShown(roles.backgroundTop) && !colourShown(roles.backgroundBottom)) return;
    const DrawGradientStop stops[2] = {{0.0f, colours[roles.backgroundTop]}, {1.0f, colours[roles.backgroundBottom]}};
    const InterfaceRef<IGradientStops> gradient = target.makeGradientStopsRef(stops, 2);
    const InterfaceRef<IPaint> paint =
        target.makeLinearPaintRef({{0.0f, 0.0f}, {0.0f, plot.plotHeight - 1.0f}}, gradient);
    if (!paint) return;
    const DrawRect area{0.0f, 0.0f, plot.plotWidth - 1.0f, plot.plotHeight - 1.0f};
    target->paintRect(&area, paint.get());
}

void AnalyzerDisplay::buildGrid(const DrawTargetRef& target, const AnalyzerPlot& plot) {
    const OffscreenTargetRef grid = target.makeOffscreenRef({plot.width, plot.height});
    if (!grid) return;
    grid->openDrawing();
    const DrawColor clear{0.0f, 0.0f, 0.0f, 0.0f};
    grid->clearTo(&clear);
    const InterfaceRef<IPaint> linePaint = grid.makeSolidPaintRef(colours[roles.gridLines]);
    const InterfaceRef<IPaint> labelPaint = grid.makeSolidPaintRef(colours[roles.labels]);
    InterfaceRef<IPaint> referencePaint;
    if (referenceColour() >= 0) referencePaint = grid.makeSolidPaintRef(colours[referenceColour()]);

    InterfaceRef<ITextStyle> style;
    float textHeight = 0.0f;
    if (plot.labels) {
        const InterfaceRef<IDrawFactory> factory = grid.fetchFactoryRef();
        style = makeTextStyleRef(factory, 10.0f, "Sans Serif", FONT_WEIGHT_NORMAL, 0, FONT_STRETCH_NORMAL);
        if (style) {
            style->applyOptionA(0);
            style->applyOptionB(1);
            DrawSize m{0.0f, 0.0f};
            style->sizeOfText("M", 1, &m);
            textHeight = m.height;
            style->alignHorizontally(TEXT_ALIGN_LEFT);
        }
    }

    const bool lines = colourShown(roles.gridLines);
    float lastLabelEnd = -1.0f;
    for (const float f : GRID_FREQUENCIES) {
        // Frequencies above half the sample rate are skipped: at 44100 Hz, 30000 and 40000 drop
        // out and 20000 stays.
        if (f > sampleRate * 0.5f) continue;
        const float x = (plot.plotWidth - 1.0f) * frequencyToPosition(f);
        if (lines && linePaint) grid->strokeLine({x, 0.0f}, {x, plot.plotHeight - 1.0f}, linePaint.get(), 1.0f, 0);
        if (!style || !labelPaint) continue;
        // Below 1000 Hz the number is shown as is (750 gives "750"); above that it is in kilohertz
        // with K (1500 gives "1.5K").
        const LabelText label = f < 1000.0f ? LabelText("%.6g", static_cast<double>(f))
                                            : LabelText("%.6gK", static_cast<double>(f) * 0.001);
        const char* text = label.c_str();
        // A label whose x does not pass the end of the previous label is skipped, though its line
        // is already drawn; the first label starts after -1.
        if (!(x > lastLabelEnd)) continue;
        const int32_t length = textLength(text);
        const DrawRect layout{x + 2.0f, plot.plotHeight + 3.0f, x + 30.0f, plot.plotHeight + 3.0f + textHeight};
        grid->writeText(text, length, style.get(), &layout, labelPaint.get(), 0);
        DrawSize extent{0.0f, 0.0f};
        style->sizeOfText(text, length, &extent);
        lastLabelEnd = x + 2.0f + extent.width;
    }
    if (style) style->alignHorizontally(TEXT_ALIGN_RIGHT);

    // Level labels get no style without a label paint, and lines count as shown only when their
    // paint exists.
    drawLevelLines(GridPainting{grid, plot, linePaint.get(), labelPaint.get(), referencePaint.get(),
                                labelPaint ? style.get() : nullptr, textHeight, lines && linePaint});
    grid->closeDrawing();
    gridBitmap = grid.takeBitmapRef();
}

void AnalyzerDisplay::drawMarker(const DrawTargetRef& target, const AnalyzerPlot& plot) {
    // markerFrequency starts at -1, which keeps the marker hidden until one is set.
    if (markerFrequency == -1.0f || !colourShown(roles.marker)) return;
    const InterfaceRef<IPaint> paint = target.makeSolidPaintRef(colours[roles.marker]);
    if (!paint) return;
    // frequencyToPosition clamps, so an out-of-range marker sits on the plot's edge.
    const float x = (plot.plotWidth - 1.0f) * frequencyToPosition(markerFrequency);
    target->strokeLine({x, 0.0f}, {x, plot.plotHeight - 1.0f}, paint.get(), 1.0f, 0);
}

// Pointer.

float AnalyzerDisplay::pointerPlotWidth() const {
    const float width = bounds.right - bounds.left;
    return colourShown(roles.labels) ? width - LABEL_COLUMN : width;
}

void AnalyzerDisplay::moveMarker(float frequency) {
    markerFrequency = frequency;
    if (!sameBits(markerIn.value, frequency)) {
        markerIn.value = frequency;
        markerIn.transmit();
    }
    invalidateView();
}

int32_t AnalyzerDisplay::pointerPressed(int32_t, DrawPoint point) {
    // The hit area leaves out the label column and row whether or not labels are shown.
    if (!(point.x >= bounds.left && point.x < bounds.right - LABEL_COLUMN && point.y >= bounds.top &&
          point.y < bounds.bottom - LABEL_ROW))
        return gmpi::RC_OK;
    // A press maps x / pw straight to a frequency, which becomes the marker.
    moveMarker(positionToFrequency(point.x / pointerPlotWidth()));
    grabPointer();
    return gmpi::RC_OK;
}

int32_t AnalyzerDisplay::pointerMoved(int32_t, DrawPoint point) {
    if (!pointerGrabbed()) return gmpi::RC_OK;
    // The last column drawn: pw - 1.
    const float w = pointerPlotWidth() - 1.0f;
    // A plot one column wide or less (w <= 0), or a NaN width, has no span to drag across.
    if (!(w > 0.0f)) return gmpi::RC_OK;
    // x is clamped to 0..w, so dragging past either end gives position 0 or 1: with pw 201, x 250
    // maps to 200 / 200 = 1.
    const float x = point.x >= w ? w : (point.x > 0.0f ? point.x : 0.0f);
    const float f = positionToFrequency(x / w);
    // Only a bitwise change of frequency moves the marker and resends it.
    if (!sameBits(f, markerFrequency)) moveMarker(f);
    return 1;
}

int32_t AnalyzerDisplay::pointerReleased(int32_t, DrawPoint) {
    if (pointerGrabbed()) releasePointer();
    return gmpi::RC_OK;
}
