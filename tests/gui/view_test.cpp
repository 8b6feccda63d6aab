// The graphics view base through the stand-in GUI host: size and bounds,
// interface queries, draw with the recorder, pointer capture, the offscreen
// protocol and the references every drawing object carries.
#include <cmath>
#include <limits>

#include "tests/gui/gui_fixture.h"

using namespace guiprobe;
using gmpi_gui::DrawRect;
using gmpi_gui::DrawSize;
using standin::DrawContext;
using standin::GuiHostStub;
using standin::GuiInstance;

namespace {

// Adds nothing to GuiProbeTest. It gives these tests their own suite name and uses its library(),
// trace() and resetTrace().
class ViewTest : public GuiProbeTest {};

TEST_F(ViewTest, ProposeSizeRaisesEachSideToOnePixel) {
    GuiInstance gui(library(), "ProbeDefaultView", gmpi::REG_GUI_GFX);
    // NaN fails every comparison, so this case checks that a NaN side still comes out as 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        DrawSize available, desired;
    } cases[] = {
        {{0, 0}, {1, 1}},
        {{500.5f, 0.25f}, {500.5f, 1}},
        {{nan, -3}, {1, 1}},
        {{1e30f, 2}, {1e30f, 2}},  // no upper limit
        {{1, 1.5f}, {1, 1.5f}},
    };
    for (const auto& c : cases) {
        const DrawSize d = gui.proposeSize(c.available);
        // EXPECT_EQ compares floats exactly: 500.5 and 1e30 must pass through unrounded, and 0.25
        // must become exactly 1.
        EXPECT_EQ(d.width, c.desired.width);
        EXPECT_EQ(d.height, c.desired.height);
    }
}

TEST_F(ViewTest, AssignBoundsInvalidatesOnlyOnAChange) {
    GuiInstance gui(library(), "ProbeDefaultView", gmpi::REG_GUI_GFX);
    auto& host = gui.host();
    // The first assignment differs from the view's starting bounds and invalidates. The identical
    // second one must not, which leaves the count at 1.
    EXPECT_EQ(gui.assignBounds({0, 0, 200, 100}), gmpi::RC_OK);
    EXPECT_EQ(gui.assignBounds({0, 0, 200, 100}), gmpi::RC_OK);
    EXPECT_EQ(host.invalidations, 1);
    gui.assignBounds({0, 0, 201, 100});  // the right edge alone
    EXPECT_EQ(host.invalidations, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both NaN assignments invalidate, because the new bounds never equal the old. That takes the
    // count from 2 to 4.
    gui.assignBounds({0, 0, 201, nan});
    gui.assignBounds({0, 0, 201, nan});  // a NaN edge never compares equal
    EXPECT_EQ(host.invalidations, 4);
}

TEST_F(ViewTest, BoundsWithoutAViewHostSkipTheInvalidation) {
    GuiHostStub host;
    // With this flag the host stub does not answer the view host interface, so the view has
    // nothing to invalidate or grab through.
    host.answersViewHost = false;
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX, &host);
    EXPECT_EQ(gui.attachResult(), gmpi::RC_OK);  // the view host is optional
    EXPECT_EQ(gui.assignBounds({0, 0, 10, 10}), gmpi::RC_OK);
    gui.sendFloat(ViewLevel, 1.0f);  // its callback invalidates
    gui.pointerPressed({1, 1});     // and grabs
    EXPECT_EQ(host.invalidations, 0);
    EXPECT_EQ(host.grabs, 0);
}

TEST_F(ViewTest, QueriesThroughEitherInterfaceShareOneCount) {
    GuiInstance gui(library(), "ProbeDefaultView", gmpi::REG_GUI_GFX);
    gmpi_gui_api::IMpGraphics2* view = gui.view();
    ASSERT_NE(view, nullptr);
    // The baseline is taken after the view pointer is obtained. Every check below is relative to
    // it.
    const int32_t before = gui.references();

    void* out = nullptr;
    // Asking the view for IMpUnknown returns the object's primary interface, not the view pointer,
    // and adds one reference.
    ASSERT_EQ(view->queryInterface(gmpi::MP_IID_UNKNOWN, &out), gmpi::RC_OK);
    EXPECT_EQ(out, static_cast<void*>(gui.object()));  // the primary interface
    EXPECT_EQ(gui.references(), before + 1);
    static_cast<gmpi::IMpUnknown*>(out)->release();

    const gmpi::MpGuid viewIds[] = {gmpi_gui_api::MP_IID_GRAPHICS, gmpi_gui_api::MP_IID_GRAPHICS2};
    for (const auto& iid : viewIds) {
        // Both graphics ids return the same view pointer, and each adds one to the shared count.
        // The release puts it back before the next id.
        ASSERT_EQ(gui.object()->queryInterface(iid, &out), gmpi::RC_OK);
        EXPECT_EQ(out, static_cast<void*>(view));
        EXPECT_EQ(gui.references(), before + 1);
        static_cast<gmpi::IMpUnknown*>(out)->release();
    }
    const gmpi::MpGuid primaryIds[] = {gmpi::MP_IID_GUI_PLUGIN2, gmpi::MP_IID_GUI_PLUGIN2B};
    for (const auto& iid : primaryIds) {
        ASSERT_EQ(view->queryInterface(iid, &out), gmpi::RC_OK);
        EXPECT_EQ(out, static_cast<void*>(gui.object()));
        static_cast<gmpi::IMpUnknown*>(out)->release();
    }
    // out is preset to a non-null value so the test can see the unsupported query overwrite it
    // with null.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(view->queryInterface(gmpi::MP_IID_GUI_PLUGIN, &out), gmpi::RC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    // After every release the count is back at the baseline, and the failed query added nothing.
    EXPECT_EQ(gui.references(), before);
}

TEST_F(ViewTest, DefaultSlotsAnswerAndChangeNothing) {
    // ProbeDefaultView keeps the base's handlers, so these calls show what the base alone returns.
    GuiInstance gui(library(), "ProbeDefaultView", gmpi::REG_GUI_GFX);
    auto context = DrawContext::recorder({10, 10});
    EXPECT_EQ(gui.draw(*context), gmpi::RC_OK);
    EXPECT_EQ(gui.pointerPressed({1, 2}), gmpi::RC_OK);
    EXPECT_EQ(gui.pointerMoved({1, 2}), gmpi::RC_OK);
    EXPECT_EQ(gui.pointerReleased({1, 2}), gmpi::RC_OK);
    EXPECT_EQ(gui.view()->pointerFallback({1, 2}), gmpi::RC_OK);
    // The reserved slot is the one call here that answers RC_FAILED.
    EXPECT_EQ(gui.view()->gfxReserved(1, 2, 3), gmpi::RC_FAILED);
    // Nothing was recorded on the context, so the default draw issues no drawing calls.
    EXPECT_TRUE(context->log().lines.empty());
    EXPECT_EQ(gui.host().grabs, 0);
}

TEST_F(ViewTest, DrawRecordsEveryCallWithItsArguments) {
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
    gui.assignBounds({0, 0, kViewWidth, kViewHeight});
    auto context = DrawContext::recorder({kViewWidth, kViewHeight});
    EXPECT_EQ(gui.draw(*context), gmpi::RC_OK);
    const auto& log = context->log();
    // The log is printed if any target.FAULT line appears.
    EXPECT_EQ(log.count("target.FAULT"), 0u) << log.text();
    // Object numbers are one sequence over the whole context, shared by paints, stops, paths, text
    // styles, offscreens and bitmaps, so #1 to #12 also fix the order of creation. The offscreen
    // is opened, cleared, drawn and closed before takeBitmap. Its bitmap is placed with a source
    // rectangle equal to its full 20x10 size.
    const std::vector<std::string> expected = {
        "target.makeSolidPaint rgba(0.2159,0.2159,0.2159,1) -> paint#1",
        "target.paintRect [0,0,200,100] paint#1",
        "target.makeSolidPaint rgba(1,0,0,1) -> paint#2",
        "target.paintRect [10,10,30,30] paint#2",
        "target.makeGradientStops 2 0:rgba(0,0,0,1) 1:rgba(1,1,1,1) -> stops#3",
        "target.makeLinearPaint (40,0)-(140,0) opacity=1 transform=1,0,0,1,0,0 stops#3 -> paint#4",
        "target.paintRect [40,10,140,30] paint#4",
        "target.makeSolidPaint rgba(0,0,1,1) -> paint#5",
        "target.strokeLine (10,40.5) (140,40.5) paint#5 width=1 style=0",
        "target.fetchFactory",
        "factory.makePathShape -> path#6",
        "path#6.openWriter",
        "path#6.startFigure (10,50) kind=0",
        "path#6.addSegmentTo (50,50)",
        "path#6.addSegmentTo (10,90)",
        "path#6.finishFigure 1",
        "path#6.commit",
        "target.makeSolidPaint rgba(0,1,0,1) -> paint#7",
        "target.paintShape path#6 paint#7 options=0",
        "target.strokeShape path#6 paint#7 width=1 style=0",
        "factory.makeTextStyle \"Arial\" weight=400 style=0 stretch=5 size=12 -> textstyle#8",
        "textstyle#8.applyOptionA 0",
        "textstyle#8.applyOptionB 1",
        "textstyle#8.sizeOfText \"M\" -> 6x12",
        "target.makeSolidPaint rgba(1,1,1,1) -> paint#9",
        "target.writeText \"Hi\" textstyle#8 [60,50,140,70] paint#9 options=0",
        "target.makeOffscreen 20x10 -> offscreen#10",
        "offscreen#10.openDrawing",
        "offscreen#10.clearTo rgba(0,0,0,0)",
        "offscreen#10.fetchFactory",
        "offscreen#10.makeSolidPaint rgba(1,1,0,1) -> paint#11",
        "offscreen#10.paintRect [0,0,20,10] paint#11",
        "offscreen#10.closeDrawing",
        "offscreen#10.takeBitmap -> bitmap#12",
        "target.placeBitmap bitmap#12 [150,10,170,20] opacity=1 interpolation=1 source=[0,0,20,10]",
    };
    EXPECT_EQ(log.lines, expected) << log.text();
    // The height of "M" from sizeOfText, 6x12, reaches the view's trace as line height 12.
    EXPECT_NE(trace().find("line height=12;"), std::string::npos);
}

TEST_F(ViewTest, BitmapIsKeptAcrossDrawsAndNothingLeaks) {
    // The host and the context outlive the inner scope, so their counts can be checked after the
    // GUI object is destroyed.
    GuiHostStub host;
    auto context = DrawContext::recorder({kViewWidth, kViewHeight});
    {
        GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX, &host);
        gui.assignBounds({0, 0, kViewWidth, kViewHeight});
        gui.draw(*context);
        // Paints, stops, the path and the text style are all released within the draw. Only the
        // offscreen's bitmap stays alive.
        EXPECT_EQ(context->liveObjects(), 1);  // the bitmap the view keeps
        gui.draw(*context);
        EXPECT_EQ(context->log().count("target.makeOffscreen"), 1u);
        // The second draw places bitmap#12 again without a new offscreen, so the kept bitmap is
        // reused.
        EXPECT_EQ(context->log().count("target.placeBitmap bitmap#12"), 2u);
        EXPECT_EQ(context->liveObjects(), 1);
        // The command pin makes the view release its kept bitmap, so no object of the context
        // stays alive.
        gui.sendInt(ViewCommand, CmdDropBitmap);
        EXPECT_EQ(context->liveObjects(), 0);
        gui.draw(*context);  // made again
        EXPECT_EQ(context->log().count("target.makeOffscreen"), 2u);
    }
    EXPECT_EQ(context->liveObjects(), 0);
    // After destruction the host holds only its own reference, so the GUI object released every
    // reference it took on the host.
    EXPECT_EQ(host.references(), 1);
    // Over the three draws far more than 20 objects were made, so the zero live count above comes
    // from releases and not from a draw that made nothing.
    EXPECT_GT(context->ledger().made, 20);
}

TEST_F(ViewTest, PointerPressMoveReleaseWithCapture) {
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
    resetTrace();
    // A move with no button held is traced as hover and does not grab.
    gui.pointerMoved({5, 5});
    gui.pointerPressed({10, 20}, 3);
    EXPECT_TRUE(gui.host().grabbed);
    const int32_t before = gui.host().invalidations;
    // While grabbed, a move is traced as a drag and invalidates exactly once.
    gui.pointerMoved({12, 25});
    EXPECT_EQ(gui.host().invalidations, before + 1);
    gui.pointerReleased({13, 26});
    EXPECT_FALSE(gui.host().grabbed);
    // After the release the pointer is no longer grabbed, so the next move is hover again.
    gui.pointerMoved({14, 27});
    EXPECT_EQ(trace(), "hover;pressed 10,20 flags=3;drag 12,25;released 13,26;hover;");
}

TEST_F(ViewTest, DrawOnAContextWithoutADrawTargetDrawsNothing) {
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
    GuiHostStub notATarget;  // answers only IMpUnknown for the target id
    resetTrace();
    // A context that does not answer the draw target id, and a null context, both return RC_OK and
    // draw nothing.
    EXPECT_EQ(gui.view()->draw(static_cast<gmpi::IGuiHost*>(&notATarget)), gmpi::RC_OK);
    EXPECT_EQ(gui.view()->draw(nullptr), gmpi::RC_OK);
    EXPECT_EQ(trace(), "draw without a target;draw without a target;");
    // The stub still has only its own reference, so the failed target query kept none.
    EXPECT_EQ(notATarget.references(), 1);
}

TEST_F(ViewTest, FrameAndLevelPinsInvalidateTheView) {
    GuiInstance gui(library(), "ProbeView", gmpi::REG_GUI_GFX);
    resetTrace();
    // 1032 bytes, each 7. The trace reports the size it received.
    std::vector<uint8_t> frame(1032, 7);
    gui.send(ViewFrame, frame);
    gui.send(ViewFrame, frame);  // the same bytes: the callback still runs
    gui.sendFloat(ViewLevel, 0.5f);
    EXPECT_EQ(trace(), "frame=1032;frame=1032;level=0.5;");
    // Each of the three pin updates invalidates once, the repeated frame included.
    EXPECT_EQ(gui.host().invalidations, 3);
}

}  // namespace
