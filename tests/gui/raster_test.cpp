// The cairo rasteriser: the probe view drawn into a PNG file, read back with
// libpng and checked pixel by pixel against the places and colours it drew.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/factory_gui/cairo/cairo_backend.h"
#include "host/factory_gui/cairo/view_png.h"
#include "tests/common/png_file.h"
#include "tests/gui/gui_fixture.h"

using namespace guiprobe;
using standin::GuiInstance;

namespace {

using png_file::Image;
using png_file::readPng;

// The process id in the name keeps concurrent test runs from writing to the same file in the temp
// folder.
std::string tempPng(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("qsm-gui-") + name + "-" +
                                                      std::to_string(::getpid()) + ".png"))
        .string();
}

::testing::AssertionResult near(const Image& img, int x, int y, int r, int g, int b, int tolerance = 1) {
    // Passes when each colour channel is within the tolerance and the pixel is fully opaque.
    // Otherwise the message gives the actual RGBA and the expected RGB.
    const uint8_t* p = img.at(x, y);
    if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance &&
        p[3] == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << "," << int(p[3]) << ", not " << r << "," << g << ","
                                         << b;
}

class RasterTest : public GuiProbeTest {};

// The inner scope destroys the view and the context once the PNG is written, before the file is
// read back.
TEST_F(RasterTest, ProbeViewLandsInThePngWhereItDrew) {
    const std::string path = tempPng("probe");
    {
        GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
        gui.assignBounds({0, 0, kViewWidth, kViewHeight});
        auto context = standin::makeCairoContext(200, 100);
        ASSERT_EQ(gui.draw(*context), gmpi::RC_OK);
        // Neither the target nor the offscreen bitmap may log a FAULT during the draw.
        EXPECT_EQ(context->log().count("target.FAULT") + context->log().count("offscreen#10.FAULT"), 0u);
        auto* raster = standin::cairoBackendOf(*context);
        ASSERT_NE(raster, nullptr);
        ASSERT_TRUE(raster->writePng(path));
    }
    const Image img = readPng(path);
    std::remove(path.c_str());
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 100);

    EXPECT_TRUE(near(img, 190, 90, 128, 128, 128));  // linear 0.2159 is sRGB 128
    EXPECT_TRUE(near(img, 20, 20, 255, 0, 0));
    EXPECT_TRUE(near(img, 9, 20, 128, 128, 128));  // just outside the square

    // The gradient is blended in linear light: the middle is sRGB 188, not 128.
    EXPECT_TRUE(near(img, 89, 20, 187, 187, 187, 3));
    // Sampling every 5 pixels from x=40 to 135 along row 20, the red channel must rise strictly,
    // so the gradient runs left to right.
    int previous = -1;
    for (int x = 40; x < 140; x += 5) {
        EXPECT_GT(img.at(x, 20)[0], previous) << x;
        previous = img.at(x, 20)[0];
    }

    // The line is one pixel high at y=40: two pixels above and below it keep the background.
    EXPECT_TRUE(near(img, 75, 40, 0, 0, 255));  // the one-pixel line
    EXPECT_TRUE(near(img, 75, 38, 128, 128, 128));
    EXPECT_TRUE(near(img, 75, 42, 128, 128, 128));

    EXPECT_TRUE(near(img, 20, 60, 0, 255, 0));     // inside the triangle
    EXPECT_TRUE(near(img, 45, 85, 128, 128, 128));  // beyond its long side

    EXPECT_TRUE(near(img, 160, 15, 255, 255, 0));  // the offscreen bitmap
    EXPECT_TRUE(near(img, 160, 25, 128, 128, 128));

    // More than 20 pixels with red above 200 in the box shows that the text drew. Every row from
    // 72 down at x=100 must still be background.
    int textPixels = 0;  // white text in its layout rectangle
    for (int y = 50; y < 70; ++y)
        for (int x = 60; x < 140; ++x) textPixels += img.at(x, y)[0] > 200;
    EXPECT_GT(textPixels, 20);
    for (int y = 72; y < 100; ++y) EXPECT_TRUE(near(img, 100, y, 128, 128, 128));  // nothing below it
}

// A context that nothing draws into still writes a PNG of exactly the requested size, and its
// pixels keep alpha 0.
TEST_F(RasterTest, ThePngHasTheRequestedSizeAndUntouchedPixelsAreTransparent) {
    const std::string path = tempPng("size");
    {
        auto context = standin::makeCairoContext(37, 23);
        ASSERT_TRUE(standin::cairoBackendOf(*context)->writePng(path));
    }
    const Image img = readPng(path);
    std::remove(path.c_str());
    EXPECT_EQ(img.width, 37);
    EXPECT_EQ(img.height, 23);
    EXPECT_EQ(img.at(36, 22)[3], 0);
}

// The drawn view measures "M" with its text style. The log records the result as "WxH", which
// sscanf reads back, and the bounds fit a 12-pixel font.
TEST_F(RasterTest, TextIsMeasuredByTheFontItIsDrawnWith) {
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
    auto context = standin::makeCairoContext(200, 100);
    gui.assignBounds({0, 0, kViewWidth, kViewHeight});
    gui.draw(*context);
    const auto sized = context->log().matching("textstyle#8.sizeOfText \"M\"");
    ASSERT_EQ(sized.size(), 1u);
    float w = 0, h = 0;
    ASSERT_EQ(std::sscanf(sized[0].c_str(), "textstyle#8.sizeOfText \"M\" -> %gx%g", &w, &h), 2);
    EXPECT_GT(w, 5.0f);  // a 12-pixel M
    EXPECT_LT(w, 14.0f);
    EXPECT_GT(h, 10.0f);
    EXPECT_LT(h, 20.0f);
}

TEST_F(RasterTest, ViewPngDeliversValuesAndDrawsAtTheGivenSize) {
    standin::ViewPngRequest request;
    request.guiId = "ProbeView";
    request.width = 240;
    request.height = 120;
    // The pin value is sent as the float's raw 4 bytes, and the view's trace shows it received as
    // 0.75.
    const float level = 0.75f;
    standin::GuiPinValue v;
    v.pin = ViewLevel;
    v.bytes.resize(4);
    std::memcpy(v.bytes.data(), &level, 4);
    request.values.push_back(v);
    request.path = tempPng("view");
    const auto result = standin::renderViewPng(library(), request);
    const Image img = readPng(request.path);
    std::remove(request.path.c_str());
    EXPECT_EQ(img.width, 240);
    EXPECT_EQ(img.height, 120);
    EXPECT_TRUE(near(img, 230, 110, 128, 128, 128));  // the background fills the bounds
    EXPECT_NE(trace().find("level=0.75;"), std::string::npos);
    // The background is painted once over the full requested 240x120, not the view's own size.
    EXPECT_EQ(result.log.count("target.paintRect [0,0,240,120]"), 1u);

    // An unknown pin number throws, and so does a path that cannot be written.
    request.values[0].pin = 99;
    EXPECT_THROW(standin::renderViewPng(library(), request), std::runtime_error);
    request.values.clear();
    request.path = "/nonexistent-folder/x.png";
    EXPECT_THROW(standin::renderViewPng(library(), request), std::runtime_error);
}

// Both ends map exactly. 0.2159 lands on 128/255, small inputs follow the linear 12.92 segment,
// NaN gives 0, and values above 1 clamp to 1.
TEST(LinearToSrgb, StandardCurve) {
    EXPECT_EQ(standin::linearToSrgb(0.0), 0.0);
    EXPECT_EQ(standin::linearToSrgb(1.0), 1.0);
    EXPECT_NEAR(standin::linearToSrgb(0.2159), 128.0 / 255.0, 0.2 / 255.0);
    EXPECT_NEAR(standin::linearToSrgb(0.002), 12.92 * 0.002, 1e-9);
    EXPECT_EQ(standin::linearToSrgb(std::nan("")), 0.0);
    EXPECT_EQ(standin::linearToSrgb(7.0), 1.0);
}

}  // namespace
