// The displays rasterised into PNG files and read back: the spectrum of a
// two-tone signal peaks at the tones' columns and heights, and the phase of
// a known frame lies on its line.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/factory_gui/cairo/view_png.h"
#include "tests/analysers/analyser_rig.h"
#include "tests/common/png_file.h"
#include "tests/common/reference_dft.h"

namespace {

using namespace analyser_rig;
using png_file::Image;

std::string tempPng(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("qsm-analyser-") + name + "-" + std::to_string(::getpid()) + ".png"))
        .string();
}

// The curve's own pixels: light in red and blue (the grid and the fill are
// faint, the labels and the reference line orange, the background blue).
bool isCurve(const uint8_t* p) { return p[0] > 150 && p[2] > 150; }

// The topmost curve pixel of column x within the plot, or -1.
int topOfCurve(const Image& img, int x, int plotHeight) {
    for (int y = 0; y < plotHeight; ++y)
        if (isCurve(img.at(x, y))) return y;
    return -1;
}

// The frame of N points of a sum of sinusoids at whole bins, by the reference
// transform scaled as the pack scales it (a bin's magnitude is its tone's amplitude).
std::vector<uint8_t> twoToneFrame(int n, int binA, float ampA, int binB, float ampB) {
    std::vector<double> x(static_cast<size_t>(n));
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = ampA * std::cos(2 * pi * binA * i / n) + ampB * std::sin(2 * pi * binB * i / n);
    const auto frame = reference_dft::frameOf(x);
    frame_rig::Bins bins(size_t(n + 2));
    for (size_t k = 0; k < frame.size(); ++k) {
        bins[2 * k] = float(frame[k].real());
        bins[2 * k + 1] = float(frame[k].imag());
    }
    return frame_rig::frameBytes(bins);
}

class AnalyserRasterTest : public DisplayTest {};

TEST_F(AnalyserRasterTest, TwoToneSpectrumPeaksAtTheTonesColumns) {
    // 435 x 220 with labels: a plot of 400 x 200; linear axis, so bin k of
    // 513 first shows at column ceil(k * 399 / 512).
    standin::ViewPngRequest request;
    request.guiId = "SpAnalyzer";
    request.width = 435;
    request.height = 220;
    request.values.push_back({0, twoToneFrame(1024, 100, 0.5f, 400, 0.1f)});
    request.values.push_back({12, boolBytes(true)});
    request.path = tempPng("two-tone");
    standin::renderViewPng(pack(), request);
    const Image img = png_file::readPng(request.path);
    std::remove(request.path.c_str());
    ASSERT_EQ(img.width, 435);
    ASSERT_EQ(img.height, 220);

    struct Peak {
        int column;
        float y;  // 0 dB at 1/8 of the height, one unit of level per 70 dB
    };
    const auto yOf = [](float amplitude) {
        return 199.0f * (1.0f - (1.0f + std::log10(amplitude) * 2.0f / 7.0f) * 0.875f);
    };
    const Peak peaks[] = {{78, yOf(0.5f)}, {312, yOf(0.1f)}};
    // The columns that rise above the bottom line form two narrow spikes;
    // each peaks at its tone's column, its tip (thinned by antialiasing) a
    // little below the tone's level.
    std::vector<std::pair<int, int>> risen;  // (column, top)
    for (int x = 1; x < 399; ++x) {
        const int top = topOfCurve(img, x, 200);
        EXPECT_GE(top, 0) << "column " << x;
        if (top < 190) risen.emplace_back(x, top);
    }
    size_t next = 0;
    for (const Peak& p : peaks) {
        std::pair<int, int> highest{-1, 1000};
        for (; next < risen.size() && risen[next].first <= p.column + 3; ++next) {
            EXPECT_GE(risen[next].first, p.column - 3) << "a rise away from the tones";
            if (risen[next].second < highest.second) highest = risen[next];
        }
        EXPECT_NEAR(highest.first, p.column, 1) << "peak of column " << p.column;
        EXPECT_GE(float(highest.second), p.y - 1.0f);
        EXPECT_LE(float(highest.second), p.y + 12.0f);
    }
    EXPECT_EQ(next, risen.size()) << "a rise past the last tone";
}

TEST_F(AnalyserRasterTest, PhaseOfAKnownFrameLiesOnItsLine) {
    standin::ViewPngRequest request;
    request.guiId = "PhAnalyzer";
    request.width = 435;
    request.height = 220;
    request.values.push_back({0, uniformFrame(1024, -0.3f, -0.3f)});  // -3/4 pi everywhere
    request.path = tempPng("phase");
    standin::renderViewPng(pack(), request);
    const Image img = png_file::readPng(request.path);
    std::remove(request.path.c_str());
    ASSERT_EQ(img.width, 435);
    const float expected = 199.0f * (0.5f + 0.75f * 3.14159265f * 0.10610329f);
    for (int x = 5; x < 395; x += 13) {
        const int top = topOfCurve(img, x, 200);
        EXPECT_NEAR(top, expected, 1.5f) << "column " << x;
        for (int y = top + 3; y < 200; ++y) EXPECT_FALSE(isCurve(img.at(x, y))) << x << "," << y;
    }
}

}  // namespace
