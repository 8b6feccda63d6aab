#include <cmath>

#include "displays/analyzer_display.h"
#include "plugin_framework/gui/gui_registration.h"

// PhAnalyzerGUI: the phase analyser's display. Draws the phase of every bin
// of the frame taken (or, in the difference mode, the phase step from the
// bin below, not wrapped) against frequency, with lines at pi, pi/2, 0,
// -pi/2 and -pi; the plot spans +1.5 pi at the top to -1.5 pi at the bottom.
//
// Pins: 0 frame, 1 hold, 2..7 colours (background top and bottom, curve,
// grid, labels, marker), 8 linear axis, 9 octaves, 10 phase difference,
// 11 marker frequency (Hz).
namespace {

using namespace gmpi_gui;

constexpr uint32_t PHASE_COLOUR_DEFAULTS[] = {0xFF004080, 0xFF000000, 0xFFFFFFFF, 0x40FFFFFF, 0xFFFFB000, 0xFFFF0000};
enum PhaseColour { BackgroundTop, BackgroundBottom, Curve, GridLines, Labels, Marker };

class PhAnalyzerGUI final : public AnalyzerDisplay {
public:
    PhAnalyzerGUI()
        : AnalyzerDisplay(PHASE_COLOUR_DEFAULTS, 6, {BackgroundTop, BackgroundBottom, GridLines, Labels, Marker}) {
        registerGuiPin(0, &frameIn, &AnalyzerDisplay::onFrameChanged);
        registerGuiPin(1, &holdIn, &AnalyzerDisplay::onHoldChanged);
        for (int i = 0; i < 6; ++i) registerGuiPin(2 + i, &colourPins[i], &AnalyzerDisplay::onColourChanged);
        registerGuiPin(8, &linearIn, &AnalyzerDisplay::onLinearAxisChanged);
        registerGuiPin(9, &octavesIn, &AnalyzerDisplay::onOctavesChanged);
        registerGuiPin(10, &phaseDifferenceIn, &PhAnalyzerGUI::onPhaseModeChanged);
        registerGuiPin(11, &markerIn, &AnalyzerDisplay::onMarkerChanged);
    }

    void onPhaseModeChanged() {
        if (phaseDifferenceIn.value == phaseDifference) return;
        phaseDifference = phaseDifferenceIn.value;
        // Not held: the phases keep their mode until the next frame.
        if (held) computePhases();
        dropCurve();
        invalidateView();
    }

private:
    void frameTaken() override { computePhases(); }

    // Angle of each bin (0 for a bin of two zeros, and for a NaN part), or
    // its difference from the angle of the bin below (the angle below bin 0
    // is 0).
    void computePhases() {
        phases.resize(static_cast<size_t>(binCount));
        float below = 0.0f;
        for (int32_t i = 0; i < binCount; ++i) {
            float angle = std::atan2(frameBins[2 * size_t(i) + 1], frameBins[2 * size_t(i)]);
            if (std::isnan(angle)) angle = 0.0f;
            phases[size_t(i)] = phaseDifference ? angle - below : angle;
            below = angle;
        }
    }

    void drawLevelLines(const GridPainting& p) override {
        static const char* const labels[] = {"PI", "PI/2", "0", "-PI/2", "-PI"};
        for (int k = 1; k <= 5; ++k) {
            const float y = static_cast<float>(k) * (p.plot.plotHeight - 1.0f) * 0.16666667f;
            if (p.lines) {
                IPaint* paint = (k == 3 && p.plot.labels) ? p.labelPaint : p.linePaint;
                p.target->strokeLine({0.0f, y}, {p.plot.width - 1.0f, y}, paint, 1.0f, 0);
            }
            if (p.plot.labels) p.writeLevelLabel(labels[k - 1], y);
        }
    }

    void drawCurve(const DrawTargetRef& target, const AnalyzerPlot& plot) override {
        const DrawRect source{0.0f, 0.0f, plot.plotWidth - 1.0f, plot.plotHeight - 1.0f};
        if (!curveBitmap) buildCurve(target, plot);
        if (curveBitmap) target->placeBitmap(curveBitmap.get(), &source, 1.0f, 1, &source);
    }

    void buildCurve(const DrawTargetRef& target, const AnalyzerPlot& plot) {
        const InterfaceRef<IPathShape> path = makePathShapeRef(target.fetchFactoryRef());
        const InterfaceRef<IPathWriter> writer = openWriterRef(path);
        if (!writer) return;
        const float bottom = plot.plotHeight - 1.0f;
        forEachPlottedColumn(plot, [&](float x, int32_t bin, int32_t previous) {
            const float y = bottom * (0.5f - phases[size_t(bin)] * 0.10610329f);
            if (previous < 0)
                writer->startFigure({0.0f, y}, FIGURE_HOLLOW);
            else
                writer->addSegmentTo({x, y});
        });
        writer->finishFigure(FIGURE_OPEN);
        writer->commit();

        const OffscreenTargetRef offscreen = target.makeOffscreenRef({plot.plotWidth, plot.plotHeight});
        if (!offscreen) return;
        offscreen->openDrawing();
        const DrawColor clear{0.0f, 0.0f, 0.0f, 0.0f};
        offscreen->clearTo(&clear);
        const InterfaceRef<IPaint> paint = offscreen.makeSolidPaintRef(colours[Curve]);
        if (paint) offscreen->strokeShape(path.get(), paint.get(), 1.0f, 0);
        offscreen->closeDrawing();
        curveBitmap = offscreen.takeBitmapRef();
    }

    BoolGuiPin phaseDifferenceIn;
    std::vector<float> phases;  // the values the curve shows, one per bin
    bool phaseDifference = false;
};

}  // namespace

QSM_REGISTER_GFX_MODULE(PhAnalyzerGUI, W16("PhAnalyzer"));
