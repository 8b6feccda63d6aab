// What the phase and spectrum displays share: one frame drawn against a
// frequency axis (linear, or octaves below half the sample rate), the colour
// pins, the plot area with its label column (35 px at the right) and label
// row (20 px at the bottom) while labels are shown, the grid bitmap with its
// frequency lines and labels, the curve bitmap, the marker line and the
// pointer that moves it.
//
// draw, in order: the sample rate from the DSP half (a change drops the grid
// bitmap), the size (a change drops both bitmaps), the background gradient,
// the label backgrounds, the grid bitmap (built when missing), the curve
// (the class's own, cached in the curve bitmap) and the marker, drawn
// straight onto the view every time. A bitmap is built again at the next
// draw after something it shows changed; a repaint with nothing changed only
// fills the backgrounds, places the two bitmaps and draws the marker.
//
// A class gives its colour defaults and roles, registers the shared pins
// below with its own indices, draws its level lines into the grid bitmap and
// builds its curve.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin_framework/gui/draw_target_ref.h"
#include "plugin_framework/gui/font_cache_client.h"
#include "plugin_framework/gui/mp_gui_gfx_base.h"
#include "plugin_framework/gui/mp_gui_pin.h"
#include "spectral/core/octave_axis.h"

// The geometry of one draw, from the view's bounds.
struct AnalyzerPlot {
    float width = 0.0f;       // W
    float height = 0.0f;      // H
    float plotWidth = 0.0f;   // pw: W - 35 while labels are shown, else W
    float plotHeight = 0.0f;  // ph: H - 20 while labels are shown, else H
    bool labels = false;

    // A curve needs two columns and two rows (one column to the next, the top
    // row to the bottom one); smaller plots show none.
    bool holdsCurve() const { return plotWidth >= 2.0f && plotHeight >= 2.0f; }
};

// What the level-line hook draws with.
struct GridPainting {
    const gmpi_gui::OffscreenTargetRef& target;
    const AnalyzerPlot& plot;
    gmpi_gui::IPaint* linePaint;       // grid-line colour
    gmpi_gui::IPaint* labelPaint;      // label colour
    gmpi_gui::IPaint* referencePaint;  // the class's reference colour, or null
    gmpi_gui::ITextStyle* textStyle;   // null while labels are hidden
    float textHeight;
    bool lines;  // grid lines shown

    // A right-aligned label of the level column at height y.
    void writeLevelLabel(const char* text, float y) const;
};

class AnalyzerDisplay : public gmpi_gui::MpGuiGfxBase, public FontCacheClient {
public:
    static constexpr int MAX_COLOURS = 8;
    static constexpr float LABEL_COLUMN = 35.0f;
    static constexpr float LABEL_ROW = 20.0f;

    // Which colour (index into the class's colours) plays which shared role.
    struct ColourRoles {
        int backgroundTop;
        int backgroundBottom;
        int gridLines;
        int labels;
        int marker;
    };

    int32_t MP_STDCALL draw(gmpi::IMpUnknown* context) override;
    int32_t MP_STDCALL pointerPressed(int32_t flags, gmpi_gui::DrawPoint point) override;
    int32_t MP_STDCALL pointerMoved(int32_t flags, gmpi_gui::DrawPoint point) override;
    int32_t MP_STDCALL pointerReleased(int32_t flags, gmpi_gui::DrawPoint point) override;

    // The frequency axis over this display's sample rate, octaves and mode.
    float positionToFrequency(float position) const;
    float frequencyToPosition(float frequency) const;

    // Shared pin callbacks.
    void onFrameChanged();
    void onHoldChanged();
    void onColourChanged();
    void onLinearAxisChanged();
    void onOctavesChanged();
    void onMarkerChanged();

protected:
    AnalyzerDisplay(const uint32_t* defaultColours, int colourCount, ColourRoles roles);
    ~AnalyzerDisplay() override;

    // A frame was taken into frameBins (the class may derive values from it).
    virtual void frameTaken() {}
    // The class's horizontal lines and their labels, drawn into the grid
    // bitmap after the frequency lines, with right-aligned text.
    virtual void drawLevelLines(const GridPainting& painting) = 0;
    // The class's colour for its reference line, drawn in the grid; -1: none.
    virtual int referenceColour() const { return -1; }
    // Builds curveBitmap when it is missing and places it; called only when
    // binCount is not 0 and the plot holds a curve.
    virtual void drawCurve(const gmpi_gui::DrawTargetRef& target, const AnalyzerPlot& plot) = 0;

    bool colourShown(int colour) const { return colours[colour].a > 0.0f; }
    void dropGrid() { gridBitmap.reset(); }
    void dropCurve() { curveBitmap.reset(); }
    void dropBoth() {
        dropGrid();
        dropCurve();
    }

    // Calls visit(x, bin, previousBin) for each plotted column of the plot
    // area: the first column (previousBin -1), then each column whose bin
    // differs from the last plotted one. Bins never exceed binCount - 1.
    template <class Visit>
    void forEachPlottedColumn(const AnalyzerPlot& plot, Visit visit) const;

    // Pins every class has; each registers them under its own indices.
    BlobGuiPin frameIn;
    BoolGuiPin holdIn;
    StringGuiPin colourPins[MAX_COLOURS];
    BoolGuiPin linearIn;
    IntGuiPin octavesIn;
    FloatGuiPin markerIn;

    InterfaceRef<gmpi_gui::IDrawBitmap> gridBitmap;
    InterfaceRef<gmpi_gui::IDrawBitmap> curveBitmap;
    float storedWidth = 0.0f;
    float storedHeight = 0.0f;
    std::vector<float> frameBins;  // interleaved (re, im) of the frame taken
    int32_t binCount = 0;
    float sampleRate = 44100.0f;
    gmpi_gui::DrawColor defaults[MAX_COLOURS] = {};
    gmpi_gui::DrawColor colours[MAX_COLOURS] = {};
    int colourCount;
    ColourRoles roles;
    bool held = false;
    bool linearAxis = false;
    float octaves = 8.0f;
    float markerFrequency = -1.0f;

private:
    AnalyzerPlot plotFor(const gmpi_gui::DrawRect& r) const;
    void buildGrid(const gmpi_gui::DrawTargetRef& target, const AnalyzerPlot& plot);
    void drawBackground(const gmpi_gui::DrawTargetRef& target, const AnalyzerPlot& plot);
    void drawMarker(const gmpi_gui::DrawTargetRef& target, const AnalyzerPlot& plot);
    // The marker at f: stored, sent on the marker pin when its value differs
    // (bitwise; NaN always differs), and a repaint.
    void moveMarker(float frequency);
    // The plot width the pointer maps through: the width drawn.
    float pointerPlotWidth() const;
};

template <class Visit>
void AnalyzerDisplay::forEachPlottedColumn(const AnalyzerPlot& plot, Visit visit) const {
    if (binCount <= 0 || !plot.holdsCurve()) return;
    const int64_t lastBin = binCount - 1;
    const auto columns = static_cast<int64_t>(plot.plotWidth);  // whole part
    const OctaveAxis axis(static_cast<int32_t>(octaves));
    const float columnStep = 1.0f / (plot.plotWidth - 1.0f);
    int64_t previous = -1;
    for (int64_t x = 0; x < columns; ++x) {
        int64_t bin;
        if (linearAxis) {
            bin = x * lastBin / (columns - 1);
        } else {
            const float fraction = axis.fraction(static_cast<float>(x) * columnStep);
            const float exact = static_cast<float>(lastBin) * fraction;
            bin = exact >= static_cast<float>(lastBin) ? lastBin : (exact > 0.0f ? static_cast<int64_t>(exact) : 0);
        }
        if (bin == previous) continue;
        visit(static_cast<float>(x), static_cast<int32_t>(bin), static_cast<int32_t>(previous));
        previous = bin;
    }
}
