// The window-owning GUI base as the Windows build runs it: the probe
// library's DLL (the framework's sources built with the deliverables' flags)
// creates its window through the PE loader's user32 stand-ins, which log what
// the DLL asks of them and deliver messages to its window procedure as
// Windows does. The record shows the class registered once for two windows
// and unregistered with the last, the object in GWLP_USERDATA, the user data
// cleared before the window is destroyed, and every message reaching the
// procedure with its four arguments removed by the callee (stdcall). The
// composited base beside it talks to its host's composited view only.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "host/factory/factory_library.h"
#include "host/pe/stand_ins.h"
#include "host/pe/user32_record.h"
#include "plugin_framework/wire/composited_graphics.h"
#include "plugin_framework/wire/result_codes.h"
#include "plugin_framework/wire/win_gdi_graphics.h"
#include "tests/gui/window_test_host.h"

namespace {

std::string hex(uintptr_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, v);
    return text;
}
std::string hex(const void* p) { return hex(reinterpret_cast<uintptr_t>(p)); }

standin::FactoryLibrary& probe() {
    static standin::FactoryLibrary lib(QSM_GUIPROBE_DLL);
    return lib;
}
std::string trace() { return reinterpret_cast<const char* (*)()>(probe().symbol("probe_trace"))(); }
void resetTrace() { reinterpret_cast<void (*)()>(probe().symbol("probe_reset"))(); }

using gui_test::WindowTestHost;

// The host answers every interface; its composited host logs capture
// "capture", the capture query "captured?" and each rectangle's coordinates.
const gui_test::CompositedLogWords kCompositedLog{"capture", "captured?", "release", true};

// A GUI object of the DLL by id, seen through one of its view interfaces.
template <class View>
struct ProbeObject {
    ProbeObject(WindowTestHost& host, const char16_t* id, const gmpi::MpGuid& viewId) {
        gmpi::IMpUnknown* object = nullptr;
        EXPECT_EQ(probe().factory()->createAttached(standin::wire(id), gmpi::REG_GUI, &host, &object), gmpi::RC_OK);
        if (object) object->queryInterface(viewId, reinterpret_cast<void**>(&view));
        if (object) object->release();
    }
    ~ProbeObject() {
        if (view) view->release();
    }
    View* view = nullptr;
};
struct ProbeWindow : ProbeObject<IMpGraphicsWinGdi> {
    explicit ProbeWindow(WindowTestHost& host) : ProbeObject(host, u"ProbeWindow", MP_IID_GRAPHICS_WIN_GDI) {}
};

size_t countOf(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}
// Index of the first line starting with prefix at or after `from`, or npos.
size_t find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

class WindowBaseInTheDll : public ::testing::Test {
protected:
    void SetUp() override {
        resetTrace();
        pe::clearUser32Calls();
        ASSERT_EQ(pe::registeredWindowClasses(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(pe::liveWindows(), 0);
        EXPECT_EQ(pe::registeredWindowClasses(), 0);
        EXPECT_EQ(host.ledger.live, 0);
    }
    WindowTestHost host{kCompositedLog};
};

TEST_F(WindowBaseInTheDll, OneClassForTwoWindowsTheObjectInUserDataClearedBeforeDestruction) {
    void* wa = nullptr;
    void* wb = nullptr;
    void* const parent = reinterpret_cast<void*>(uintptr_t(0xAB00));
    {
        ProbeWindow a(host), b(host);
        ASSERT_NE(a.view, nullptr);
        ASSERT_NE(b.view, nullptr);
        a.view->assignBounds(10, 110, 20, 220);  // top, bottom, left, right
        ASSERT_EQ(a.view->createWindow(parent, &wa), gmpi::RC_OK);
        ASSERT_EQ(b.view->createWindow(parent, &wb), gmpi::RC_OK);
        ASSERT_NE(wa, nullptr);
        ASSERT_NE(wb, nullptr);
        EXPECT_EQ(pe::liveWindows(), 2);
        EXPECT_EQ(pe::registeredWindowClasses(), 1);

        std::vector<std::string> calls = pe::user32Calls();
        EXPECT_EQ(countOf(calls, "RegisterClassExW DefaultMpWClass style=0x3 -> 0xc"), 1u);
        const size_t created = find(calls, "CreateWindowExW DefaultMpWClass ex=0x0 style=0x50000000 at 20,10 size "
                                           "200x100 parent=0xab00 -> " + hex(wa));
        ASSERT_NE(created, std::string::npos);
        // The creation message comes before the object is in the user data:
        // the default procedure takes it. Then the object goes in.
        const size_t createMessage = find(calls, "message " + hex(wa) + " 0x1 ", created);
        ASSERT_NE(createMessage, std::string::npos);
        EXPECT_NE(find(calls, "DefWindowProcW " + hex(wa) + " 0x1 ", created), std::string::npos);
        const size_t stored = find(calls, "SetWindowLongW " + hex(wa) + " -21 0x", createMessage);
        ASSERT_NE(stored, std::string::npos);
        EXPECT_EQ(calls[stored].find(" 0x0", 20), std::string::npos) << calls[stored];
        EXPECT_EQ(trace(), "");

        // Messages reach the object through the user data, the pointer
        // position as two signed 16-bit halves; others go to the default
        // procedure. Every call removes its 16 bytes of arguments.
        const struct {
            uint32_t message;
            uintptr_t wParam;
            intptr_t lParam;
            intptr_t result;
            std::string seen;
        } cases[] = {
            {0x200, 1, static_cast<intptr_t>(static_cast<int32_t>(0xFFFF0005u)), 1, "window move 1 5 -1;"},
            {0x201, 9, static_cast<intptr_t>(static_cast<int32_t>(0x80007FFFu)), 1, "window down 9 32767 -32768;"},
            {0x202, 0, 0x00030002, 1, "window up 0 2 3;"},
            {0x113, 0, 0, 1, "window timer;"},
            {0x00F, 0, 0, 1, "window paint " + std::to_string(0x7FFC0001u) + ";"},
            {0x100, 7, 8, 0, ""},
        };
        for (const auto& c : cases) {
            resetTrace();
            pe::clearUser32Calls();
            EXPECT_EQ(pe::sendWindowMessage(wa, c.message, c.wParam, c.lParam), c.result) << c.message;
            EXPECT_EQ(trace(), c.seen) << c.message;
            calls = pe::user32Calls();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "message " + hex(wa) + " " + hex(c.message) + " " + hex(c.wParam) + " " +
                                        hex(uintptr_t(c.lParam)) + " -> " + hex(uintptr_t(c.result)) +
                                        ", arguments removed 16");
        }
        EXPECT_EQ(countOf(calls, "DefWindowProcW " + hex(wa) + " 0x100 0x7 0x8"), 1u);

        resetTrace();
        pe::clearUser32Calls();
        pe::sendWindowMessage(wa, 0x00F, 0, 0);
        calls = pe::user32Calls();
        const size_t begin = find(calls, "BeginPaint " + hex(wa));
        ASSERT_NE(begin, std::string::npos);
        EXPECT_NE(find(calls, "EndPaint " + hex(wa), begin), std::string::npos);

        // Destruction: the user data is cleared first, so the destroy messages
        // go to the default procedure and never reach the object.
        resetTrace();
        pe::clearUser32Calls();
        EXPECT_EQ(a.view->destroyWindow(), gmpi::RC_OK);
        calls = pe::user32Calls();
        const size_t cleared = find(calls, "SetWindowLongW " + hex(wa) + " -21 0x0");
        const size_t destroyed = find(calls, "DestroyWindow " + hex(wa));
        ASSERT_NE(cleared, std::string::npos);
        ASSERT_NE(destroyed, std::string::npos);
        EXPECT_LT(cleared, destroyed);
        EXPECT_NE(find(calls, "DefWindowProcW " + hex(wa) + " 0x2 ", destroyed), std::string::npos);
        EXPECT_EQ(countOf(calls, "UnregisterClassW"), 0u);  // b's window still uses the class
        EXPECT_EQ(trace(), "");
        EXPECT_EQ(pe::sendWindowMessage(wa, 0x201, 0, 0), 0);  // gone

        EXPECT_EQ(b.view->destroyWindow(), gmpi::RC_OK);
        calls = pe::user32Calls();
        EXPECT_EQ(countOf(calls, "UnregisterClassW DefaultMpWClass -> 1"), 1u);
        EXPECT_EQ(pe::registeredWindowClasses(), 0);
    }
    EXPECT_EQ(trace(), "window destroyed;window destroyed;");
}

TEST_F(WindowBaseInTheDll, CloseMessageAndReleaseDestroyTheWindowThroughTheSamePath) {
    void* w = nullptr;
    {
        ProbeWindow a(host);
        ASSERT_EQ(a.view->createWindow(nullptr, &w), gmpi::RC_OK);
        EXPECT_EQ(pe::sendWindowMessage(w, 0x010, 0, 0), 1);  // WM_CLOSE
        EXPECT_EQ(pe::liveWindows(), 0);
        EXPECT_EQ(pe::registeredWindowClasses(), 0);
        const std::vector<std::string> calls = pe::user32Calls();
        EXPECT_LT(find(calls, "SetWindowLongW " + hex(w) + " -21 0x0"), find(calls, "DestroyWindow " + hex(w)));

        pe::clearUser32Calls();
        ASSERT_EQ(a.view->createWindow(nullptr, &w), gmpi::RC_OK);  // a new window after the close
        EXPECT_EQ(countOf(pe::user32Calls(), "RegisterClassExW DefaultMpWClass"), 1u);
        pe::clearUser32Calls();
    }
    // The last reference went with the window still open: the object's
    // destruction closes it.
    const std::vector<std::string> calls = pe::user32Calls();
    EXPECT_NE(find(calls, "DestroyWindow " + hex(w)), std::string::npos);
    EXPECT_EQ(countOf(calls, "UnregisterClassW DefaultMpWClass -> 1"), 1u);
}

// The composited base asks its own host for capture and invalidation, and
// takes its size and bounds through its view interface's slots.
TEST_F(WindowBaseInTheDll, CompositedBaseCallsItsHostAndTouchesNoWindow) {
    {
        ProbeObject<ISeGraphicsComposited> c(host, u"ProbeComposited", SE_IID_GRAPHICS_COMPOSITED);
        ASSERT_NE(c.view, nullptr);
        ASSERT_NE(host.composited, nullptr);
        int32_t size[2] = {0, 0};
        EXPECT_EQ(c.view->proposeSize(5, 500, size), gmpi::RC_OK);
        EXPECT_EQ(size[0], 15);
        EXPECT_EQ(size[1], 100);
        EXPECT_EQ(c.view->assignBounds(1, 2, 3, 4), gmpi::RC_OK);
        EXPECT_EQ(c.view->compositedReserved8(7, 8, 9), gmpi::RC_OK);
        EXPECT_EQ(host.composited->calls,
                  (std::vector<std::string>{"capture", "captured?", "release", "captured?", "invalidate 7,8,9,9"}));
        EXPECT_EQ(trace(), "composited grabbed=1 after=0 bounds=1,2,3,4;");
    }
    EXPECT_EQ(trace(), "composited grabbed=1 after=0 bounds=1,2,3,4;composited destroyed;");
    EXPECT_TRUE(pe::user32Calls().empty());
}

}  // namespace
