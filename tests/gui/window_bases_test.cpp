// The window-owning and composited GUI bases against the recording window
// platform and a host that answers a chosen set of interfaces.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_framework/gui/se_gui_composited_gfx_base.h"
#include "plugin_framework/gui/se_gui_windows_gfx_base.h"
#include "plugin_framework/gui/window_platform_recorder.h"
#include "tests/gui/window_test_host.h"

namespace {

using gui_test::WindowTestHost;

// The composited host's log: capture "set", the capture query "get".
const gui_test::CompositedLogWords kCompositedLog{"set", "get", "release", false};

// A window base that logs the handlers it runs.
struct LoggingWindow : SeGuiWindowsGfxBase {
    // The comma operator logs the handle's integer value and returns 0.
    int32_t onPaint(winui::Handle dc) override { return seen.push_back("paint " + std::to_string(reinterpret_cast<uintptr_t>(dc))), 0; }
    int32_t onLeftButtonDown(int32_t k, int32_t x, int32_t y) override { return log("down", k, x, y); }
    int32_t onLeftButtonUp(int32_t k, int32_t x, int32_t y) override { return log("up", k, x, y); }
    int32_t onMouseMove(int32_t k, int32_t x, int32_t y) override { return log("move", k, x, y); }
    int32_t onTimer() override { return seen.push_back("timer"), 0; }
    // Formats the event name, the key flags and the two coordinates as one line, and returns 0
    // like the other handlers.
    int32_t log(const char* what, int32_t k, int32_t x, int32_t y) {
        seen.push_back(std::string(what) + " " + std::to_string(k) + " " + std::to_string(x) + " " + std::to_string(y));
        return 0;
    }
    // One line for each handler call. Tests clear it before each message.
    std::vector<std::string> seen;
};

int countOf(const std::vector<std::string>& log, const std::string& prefix) {
    int n = 0;
    // compare(0, n, prefix) with a line shorter than the prefix compares the whole line, which is
    // non-zero, so short lines are never counted.
    for (const auto& line : log) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

class WindowBases : public ::testing::Test {
protected:
    // Each test starts from an empty platform record. TearDown then requires every test to leave
    // no windows, no window count and no registered class.
    void SetUp() override { winui::resetPlatformRecord(); }
    void TearDown() override {
        EXPECT_EQ(MpGuiWindowsGfxBase::windowCount(), 0);
        EXPECT_TRUE(winui::platformRecord().windows.empty());
        EXPECT_TRUE(winui::platformRecord().classes.empty());
    }
};

TEST_F(WindowBases, SizeProposalsClampAndBoundsKeepTheirOrder) {
    const struct {
        int32_t w, h, outW, outH;
    } cases[] = {{5, 500, 15, 100}, {50, 60, 50, 60}, {INT32_MIN, INT32_MAX, 15, 100}, {15, 100, 15, 100}, {14, 101, 15, 100}};
    // Both objects are made with new and end with a release that returns 0, so each starts with
    // one reference.
    auto* windowBase = new MpGuiWindowsGfxBase;
    auto* composited = new SeGuiCompositedGfxBase;
    IMpGraphicsWinGdi* gdi = windowBase;
    ISeGraphicsComposited* comp = composited;
    for (const auto& c : cases) {
        int32_t a[2] = {0, 0}, b[2] = {0, 0};
        EXPECT_EQ(gdi->proposeSize(c.w, c.h, a), gmpi::RC_OK);
        EXPECT_EQ(comp->proposeSize(c.w, c.h, b), gmpi::RC_OK);
        EXPECT_EQ(a[0], c.outW);
        EXPECT_EQ(a[1], c.outH);
        EXPECT_EQ(b[0], c.outW);
        EXPECT_EQ(b[1], c.outH);
    }
    // A null output array is refused with RC_FAILED.
    EXPECT_EQ(gdi->proposeSize(1, 1, nullptr), gmpi::RC_FAILED);
    gdi->assignBounds(1, 2, 3, 4);
    comp->assignBounds(5, 6, 7, 8);
    // bounds() returns the four values in the order they were assigned.
    EXPECT_EQ(std::vector<int32_t>(windowBase->bounds(), windowBase->bounds() + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(composited->bounds(), composited->bounds() + 4), (std::vector<int32_t>{5, 6, 7, 8}));
    // The composited reserved slots answer 0.
    EXPECT_EQ(comp->compositedReserved3(9), 0);
    EXPECT_EQ(comp->compositedReserved10(1, 2, 3), 0);
    EXPECT_EQ(gdi->release(), 0);
    EXPECT_EQ(comp->release(), 0);
}

TEST_F(WindowBases, ClassRegisteredOnceForTwoWindowsAndUnregisteredOnce) {
    auto* a = new LoggingWindow;
    auto* b = new LoggingWindow;
    // The parent is only a distinct handle value, which the record must pass through.
    winui::Handle parent = reinterpret_cast<winui::Handle>(uintptr_t(0xAB00));
    a->assignBounds(10, 110, 20, 220);  // top, bottom, left, right
    void* wa = nullptr;
    void* wb = nullptr;
    ASSERT_EQ(a->createWindow(parent, &wa), gmpi::RC_OK);
    ASSERT_EQ(b->createWindow(parent, &wb), gmpi::RC_OK);
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(wb, nullptr);
    EXPECT_NE(wa, wb);
    EXPECT_EQ(MpGuiWindowsGfxBase::windowCount(), 2);
    const auto& r = winui::platformRecord();
    EXPECT_EQ(countOf(r.log, "registerClass DefaultMpWClass"), 1);
    // The class style, and the window style checked below, are compared as recorded values. The
    // procedure must be the base's static windowProcedure.
    const winui::WindowClass& c = r.classes.at("DefaultMpWClass");
    EXPECT_EQ(c.style, 3u);
    EXPECT_EQ(c.procedure, &MpGuiWindowsGfxBase::windowProcedure);
    EXPECT_EQ(c.instance, winui::libraryModuleHandle());
    EXPECT_EQ(c.cursor, winui::arrowCursor());
    const winui::RecordedWindow& w = r.windows.at(wa);
    EXPECT_EQ(w.style, 0x50000000u);
    EXPECT_EQ(w.extendedStyle, 0u);
    EXPECT_EQ(w.parent, parent);
    EXPECT_EQ(w.instance, winui::libraryModuleHandle());
    // From the bounds (top 10, bottom 110, left 20, right 220): x is left 20, y is top 10, width
    // is 220 - 20 = 200 and height is 110 - 10 = 100.
    EXPECT_EQ(w.x, 20);
    EXPECT_EQ(w.y, 10);
    EXPECT_EQ(w.width, 200);
    EXPECT_EQ(w.height, 100);
    // The window's user data holds the object pointer, through which the procedure reaches the
    // object.
    EXPECT_EQ(w.userData, reinterpret_cast<intptr_t>(a));

    void* again = nullptr;
    EXPECT_EQ(a->createWindow(parent, &again), gmpi::RC_OK);  // keeps its one window
    EXPECT_EQ(again, wa);
    EXPECT_EQ(MpGuiWindowsGfxBase::windowCount(), 2);

    // a's own window goes, but the class stays registered while b's window still uses it.
    EXPECT_EQ(a->destroyWindow(), gmpi::RC_OK);
    EXPECT_EQ(a->window(), nullptr);
    EXPECT_EQ(countOf(r.log, "unregisterClass"), 0);
    EXPECT_EQ(b->destroyWindow(), gmpi::RC_OK);
    EXPECT_EQ(a->destroyWindow(), gmpi::RC_OK);  // without a window: nothing happens
    // The class is unregistered once, when the window count falls to zero with b's destroy.
    EXPECT_EQ(countOf(r.log, "unregisterClass DefaultMpWClass"), 1);
    // Only two windows were destroyed. The third destroyWindow call logs nothing.
    EXPECT_EQ(countOf(r.log, "destroyWindow"), 2);
    EXPECT_TRUE(a->seen.empty());  // the destroy message of its own destroy does not reach it
    a->release();
    b->release();
}

TEST_F(WindowBases, FailedCreationUndoesTheCountAndReportsNull) {
    auto* a = new MpGuiWindowsGfxBase;
    // The platform record makes the next creation fail.
    winui::platformRecord().failNextCreate = true;
    void* w = reinterpret_cast<void*>(uintptr_t(1));
    EXPECT_EQ(a->createWindow(nullptr, &w), gmpi::RC_FAILED);
    // On failure the output is overwritten with null, even though it was preset to 1.
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(a->window(), nullptr);
    EXPECT_EQ(MpGuiWindowsGfxBase::windowCount(), 0);
    // The count falls back to zero, so the class registered for this attempt is unregistered
    // again.
    EXPECT_EQ(countOf(winui::platformRecord().log, "unregisterClass"), 1);
    // A later attempt registers the class afresh and succeeds.
    ASSERT_EQ(a->createWindow(nullptr, &w), gmpi::RC_OK);  // a later one succeeds
    EXPECT_NE(w, nullptr);
    a->destroyWindow();
    a->release();
}

TEST_F(WindowBases, MessagesDispatchWithSignedPointerCoordinates) {
    auto* a = new LoggingWindow;
    void* w = nullptr;
    ASSERT_EQ(a->createWindow(reinterpret_cast<void*>(uintptr_t(0xAB00)), &w), gmpi::RC_OK);
    const struct {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        intptr_t result;
        std::string seen;
    } cases[] = {
        {winui::MSG_MOUSE_MOVE, 1, static_cast<intptr_t>(static_cast<int32_t>(0xFFFF0005u)), 1, "move 1 5 -1"},
        {winui::MSG_LEFT_BUTTON_DOWN, 9, static_cast<intptr_t>(static_cast<int32_t>(0x80007FFFu)), 1, "down 9 32767 -32768"},
        {winui::MSG_LEFT_BUTTON_UP, 0, 0x00030002, 1, "up 0 2 3"},
        {winui::MSG_TIMER, 0, 0, 1, "timer"},
        {winui::MSG_PAINT, 0, 0, 1, "paint " + std::to_string(reinterpret_cast<uintptr_t>(winui::recordedDeviceContext()))},
        {winui::MSG_DESTROY, 0, 0, 1, ""},
        {0x0100, 0, 0, 0x5EED, ""},  // anything else: the platform's default
    };
    for (const auto& c : cases) {
        a->seen.clear();
        EXPECT_EQ(winui::sendMessage(w, c.message, c.wParam, c.lParam), c.result) << c.message;
        EXPECT_EQ(a->seen, c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen}) << c.message;
    }
    const auto& log = winui::platformRecord().log;
    // The paint message brackets onPaint with one beginPaint and one endPaint. Only the 0x0100
    // case fell through to the default procedure.
    EXPECT_EQ(countOf(log, "beginPaint"), 1);
    EXPECT_EQ(countOf(log, "endPaint"), 1);
    EXPECT_EQ(countOf(log, "defaultProcedure"), 1);

    a->setCapture();
    EXPECT_TRUE(a->isPointerGrabbed());
    a->releaseCapture();
    EXPECT_FALSE(a->isPointerGrabbed());
    const winui::Rect rect{1, 2, 3, 4};
    a->invalidateRect(&rect, true);
    // The last 14 characters of the latest log line must be the rectangle's four coordinates
    // followed by "erase" for the true flag.
    EXPECT_EQ(log.back().substr(log.back().size() - 14), " 1,2,3,4 erase");

    // The close message destroys the window through the same path.
    EXPECT_EQ(winui::sendMessage(w, winui::MSG_CLOSE, 0, 0), 1);
    // The close message destroys the window: the handle is cleared, the count falls to 0 and the
    // class is unregistered.
    EXPECT_EQ(a->window(), nullptr);
    EXPECT_EQ(MpGuiWindowsGfxBase::windowCount(), 0);
    EXPECT_EQ(countOf(log, "unregisterClass"), 1);
    a->invalidateRect(nullptr, false);  // no window: nothing
    EXPECT_FALSE(a->isPointerGrabbed());
    // The only invalidateRect line is the earlier one, so the call without a window logged
    // nothing.
    EXPECT_EQ(countOf(log, "invalidateRect"), 1);
    a->release();
}

TEST_F(WindowBases, DestroyingTheObjectDestroysItsOpenWindow) {
    auto* a = new LoggingWindow;
    void* w = nullptr;
    ASSERT_EQ(a->createWindow(reinterpret_cast<void*>(uintptr_t(0xAB00)), &w), gmpi::RC_OK);
    // The last release destroys the still-open window along with the object.
    EXPECT_EQ(a->release(), 0);
    EXPECT_EQ(winui::platformRecord().windows.count(w), 0u);
    // The stale handle is no longer in the record, and sending to it returns 0.
    EXPECT_EQ(winui::sendMessage(w, winui::MSG_MOUSE_MOVE, 0, 0), 0);  // gone: no object is reached
}

TEST_F(WindowBases, InterfaceQueriesShareOneCount) {
    auto* a = new SeGuiWindowsGfxBase;
    void* out = nullptr;
    ASSERT_EQ(a->queryInterface(MP_IID_GRAPHICS_WIN_GDI, &out), gmpi::RC_OK);
    EXPECT_EQ(out, static_cast<IMpGraphicsWinGdi*>(a));
    ASSERT_EQ(a->queryInterface(gmpi::MP_IID_GUI_PLUGIN, &out), gmpi::RC_OK);
    EXPECT_EQ(out, static_cast<gmpi::IMpUserInterface*>(a));
    // The composited id is refused, and out is set to null.
    EXPECT_EQ(a->queryInterface(SE_IID_GRAPHICS_COMPOSITED, &out), gmpi::RC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    IMpGraphicsWinGdi* gdi = a;
    // The starting reference plus the two successful queries make 3, so addRef returns 4. Releases
    // through either pointer then count the same number down to 0.
    EXPECT_EQ(gdi->addRef(), 4);
    EXPECT_EQ(gdi->release(), 3);
    EXPECT_EQ(a->release(), 2);
    EXPECT_EQ(a->release(), 1);
    EXPECT_EQ(gdi->release(), 0);

    auto* c = new SeGuiCompositedGfxBase;
    ASSERT_EQ(c->queryInterface(SE_IID_GRAPHICS_COMPOSITED, &out), gmpi::RC_OK);
    EXPECT_EQ(out, static_cast<ISeGraphicsComposited*>(c));
    EXPECT_EQ(c->queryInterface(MP_IID_GRAPHICS_WIN_GDI, &out), gmpi::RC_UNSUPPORTED);
    // The successful query added one, so releasing through the composited interface leaves 1 and
    // the last release leaves 0.
    EXPECT_EQ(static_cast<ISeGraphicsComposited*>(c)->release(), 1);
    EXPECT_EQ(c->release(), 0);
}

TEST_F(WindowBases, AttachHostAsksForEachInterfaceAndThrowsOnTheFirstMissing) {
    const struct {
        std::set<std::string> answered;
        bool ok;
    } cases[] = {
        {{"gui", "windows", "windows2"}, true},
        {{"gui", "windows"}, false},
        {{"gui", "windows2"}, false},
        {{"windows", "windows2"}, false},
    };
    for (const auto& c : cases) {
        // A fresh host for each case, so each ledger starts from zero.
        WindowTestHost host(kCompositedLog, c.answered);
        {
            auto* a = new SeGuiWindowsGfxBase;
            if (c.ok) {
                EXPECT_EQ(a->attachHost(&host), gmpi::RC_OK);
                EXPECT_NE(a->windowsGuiHostInterface(), nullptr);
                EXPECT_NE(a->windowsGuiHost2Interface(), nullptr);
                EXPECT_EQ(a->attachHost(&host), gmpi::RC_OK);  // a second attach releases the first set
                // After the second attach only the two interfaces from it are still held.
                EXPECT_EQ(host.ledger.live, 2);
            } else {
                try {
                    a->attachHost(&host);
                    ADD_FAILURE() << "no exception";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "host Interfaces not supported");
                }
            }
            // The release runs in the throwing cases too, and the checks below require that no
            // interface from a partial attach is still held.
            a->release();
        }
        EXPECT_EQ(host.ledger.live, 0);
        // The stub is back to its own single reference.
        EXPECT_EQ(host.stub.references(), 1);
    }
}

TEST_F(WindowBases, CompositedBaseCallsItsHost) {
    WindowTestHost host(kCompositedLog, {"gui", "composited"});
    auto* c = new SeGuiCompositedGfxBase;
    // Before attachHost there is no host to ask, so nothing is logged and the pointer is not
    // grabbed.
    c->setCapture();  // no host yet: nothing happens
    EXPECT_FALSE(c->isPointerGrabbed());
    ASSERT_EQ(c->attachHost(&host), gmpi::RC_OK);
    c->setCapture();
    EXPECT_TRUE(c->isPointerGrabbed());
    c->releaseCapture();
    EXPECT_FALSE(c->isPointerGrabbed());
    const int32_t rect[4] = {1, 2, 3, 4};
    c->invalidateRect(rect, true);
    // With the last flag of kCompositedLog false, the host logs the invalidation as "invalidate
    // rect" without coordinates. Each isPointerGrabbed call shows up as "get".
    EXPECT_EQ(host.composited->calls,
              (std::vector<std::string>{"set", "get", "release", "get", "invalidate rect"}));
    c->release();
    EXPECT_EQ(host.ledger.live, 0);

    auto* missing = new SeGuiCompositedGfxBase;
    WindowTestHost bare(kCompositedLog, {"gui"});
    // A host answering only gui lacks the composited interface, so attachHost throws.
    EXPECT_THROW(missing->attachHost(&bare), std::runtime_error);
    // The object is still released after the throw.
    missing->release();
}

}  // namespace
