// The analysers' test rig: the pack's DSP halves and displays through the
// stand-in host, the driven clock of the refresh limit, frames with chosen
// bins, and the recorder's path points read back as numbers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/factory_gui/gui_instance.h"
#if defined(QSM_PE_LOADER)
#include "host/pe/stand_ins.h"
#include "host/pe/windows_build.h"
#endif
#include "plugin_framework/wire/result_codes.h"
#include "tests/common/frame_rig.h"

namespace analyser_rig {

using frame_rig::pack;
using Point = std::pair<float, float>;

// The refresh limit's clock, driven by the tests. The Linux build takes it
// through its own seam (QSM_SetAnalyzerClock). The DLL has no such export: it
// reads kernel32's GetTickCount, and counts from the tick of its load; the PE
// loader's stand-in reads the driven clock from before the pack is loaded
// (below), so the DLL's load tick is 0 and its readings are the driven values
// themselves, as the Linux build's are.
struct DrivenClock {
    static uint32_t& now() {
        static uint32_t value = 0;
        return value;
    }
    static uint32_t read() { return now(); }
    using SetFn = void (*)(uint32_t (*)());
    static void install(bool driven) {
        uint32_t (*const source)() = driven ? &DrivenClock::read : nullptr;
        if (auto set = reinterpret_cast<SetFn>(pack().symbol("QSM_SetAnalyzerClock"))) return set(source);
#if defined(QSM_PE_LOADER)
        if (pe::isWindowsLibrary(pack().path())) return pe::setTickSource(source);
#endif
        FAIL() << pack().path() << " has no clock a test can drive";
    }
};
#if defined(QSM_PE_LOADER)
inline const bool tickDrivenFromLoad = (pe::setTickSource(&DrivenClock::read), true);
#endif

// Publishes a sample rate for the displays the way the host does: an
// analyser's DSP half asks its host on its first call.
inline void publishSampleRate(float rate) {
    standin::DspOptions options;
    options.sampleRate = rate;
    standin::DspInstance dsp(pack(), "PhAnalyzer", options);
    frame_rig::settle(dsp);
}

// A frame of N = n (n/2 + 1 bins), all zero but for the given (bin, re, im).
struct BinValue {
    int bin;
    float re, im;
};
inline std::vector<uint8_t> frameWith(int n, const std::vector<BinValue>& values) {
    frame_rig::Bins bins = frame_rig::zeroBins(n);
    for (const BinValue& v : values) {
        bins[2 * size_t(v.bin)] = v.re;
        bins[2 * size_t(v.bin) + 1] = v.im;
    }
    return frame_rig::frameBytes(bins);
}

// Every bin of a frame of N = n with the same (re, im).
inline std::vector<uint8_t> uniformFrame(int n, float re, float im) {
    frame_rig::Bins bins(size_t(2 * frame_rig::binsForFft(n)));
    for (size_t i = 0; i < bins.size(); i += 2) {
        bins[i] = re;
        bins[i + 1] = im;
    }
    return frame_rig::frameBytes(bins);
}

// The points of the last figure written to a path of the log: its start and
// every segment, in order.
inline std::vector<Point> pathPoints(const std::vector<std::string>& lines, const std::string& path) {
    std::vector<Point> points;
    for (const std::string& line : lines) {
        float x = 0, y = 0;
        if (line.rfind(path + ".startFigure (", 0) == 0) {
            points.clear();
            if (std::sscanf(line.c_str() + path.size() + 14, "%f,%f", &x, &y) == 2) points.emplace_back(x, y);
        } else if (line.rfind(path + ".addSegmentTo (", 0) == 0) {
            if (std::sscanf(line.c_str() + path.size() + 15, "%f,%f", &x, &y) == 2) points.emplace_back(x, y);
        }
    }
    return points;
}

// The name of the n-th path the factory made in the log ("path#7"), or "".
inline std::string nthPath(const standin::DrawLog& log, size_t n) {
    const auto made = log.matching("factory.makePathShape -> ");
    if (n >= made.size()) return "";
    return made[n].substr(std::string("factory.makePathShape -> ").size());
}

inline std::vector<uint8_t> boolBytes(bool v) { return {static_cast<uint8_t>(v ? 1 : 0)}; }

// The fixture of the display tests: the displays see 44100 Hz.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { publishSampleRate(44100.0f); }
};

}  // namespace analyser_rig

namespace analyser_rig {

// Draws once and returns the log lines this draw added.
inline std::vector<std::string> drawLines(standin::GuiInstance& gui, standin::DrawContext& context) {
    const size_t before = context.log().lines.size();
    gui.draw(context);
    return {context.log().lines.begin() + long(before), context.log().lines.end()};
}

inline size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}
inline bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A display with its view bounds set: W x H at (0, 0).
struct View {
    standin::GuiHostStub host;
    std::unique_ptr<standin::GuiInstance> gui;
    std::unique_ptr<standin::DrawContext> context;

    View(const char* id, float width, float height) {
        gui = std::make_unique<standin::GuiInstance>(pack(), id, gmpi::REG_GUI_GFX, &host);
        gui->assignBounds({0, 0, width, height});
        context = standin::DrawContext::recorder({width, height});
    }
    std::vector<std::string> draw() { return drawLines(*gui, *context); }
    // The points of the n-th path made by the last draw.
    std::vector<Point> points(const std::vector<std::string>& lines, size_t n = 0) const {
        std::vector<std::string> made;
        for (const std::string& line : lines)
            if (line.rfind("factory.makePathShape -> ", 0) == 0) made.push_back(line.substr(25));
        return n < made.size() ? pathPoints(lines, made[n]) : std::vector<Point>{};
    }
};

inline const Point* pointAt(const std::vector<Point>& points, float x) {
    for (const Point& p : points)
        if (p.first == x) return &p;
    return nullptr;
}

}  // namespace analyser_rig
