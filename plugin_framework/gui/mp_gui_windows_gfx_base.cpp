/*
 * A GUI base that owns a window: attachHost takes two host interfaces, createWindow opens one
 * child window per object whose user data points back at the object, and the static
 * windowProcedure routes that window's messages to handleMessage and the virtual on* slots.
 * liveWindows counts windows across all objects, so the window class is registered when the first
 * one opens and unregistered when the count returns to zero. createWindow takes the window's
 * position and size from the last assignBounds, all zero before one.
 */
#include "plugin_framework/gui/mp_gui_windows_gfx_base.h"

#include <stdexcept>
#include <utility>

#include "plugin_framework/gui/size_proposal.h"

namespace {
// A plain unsynchronised int, shared by every object of this class and its subclasses.
int32_t liveWindows = 0;  // windows of all window-base objects
}  // namespace

MpGuiWindowsGfxBase::~MpGuiWindowsGfxBase() {
    // destroyWindow clears the window's user data first, so the window procedure stops calling
    // into this object while it is destroyed.
    destroyWindow();  // resolves to this class's own here
    if (windowsGuiHost) std::exchange(windowsGuiHost, nullptr)->release();
}

int32_t MpGuiWindowsGfxBase::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    // Tested before the base's ids, which are answered by MpGuiBase_base::queryInterface.
    if (gmpi::guidEquals(iid, MP_IID_GRAPHICS_WIN_GDI)) {
        *out = static_cast<IMpGraphicsWinGdi*>(this);
        addRef();
        return gmpi::RC_OK;
    }
    return MpGuiBase_base::queryInterface(iid, out);
}

int32_t MpGuiWindowsGfxBase::release() {
    // Reads the decremented count before the delete, since the member is gone afterwards.
    const int32_t count = --refCount;
    if (count == 0) delete this;
    return count;
}

int32_t MpGuiWindowsGfxBase::attachHost(gmpi::IMpUnknown* host) {
    // If this throws, windowsGuiHost is left as it was; the base's return code is not used.
    MpGuiBase_base::attachHost(host);  // throws without IGuiHost
    if (windowsGuiHost) std::exchange(windowsGuiHost, nullptr)->release();
    const int32_t result = host->queryInterface(MP_IID_WINDOWS_GUI_HOST, reinterpret_cast<void**>(&windowsGuiHost));
    if (!windowsGuiHost) throw std::runtime_error("host Interfaces not supported");
    // The result is the host's own code for the windows GUI host query.
    return result;
}

int32_t MpGuiWindowsGfxBase::proposeSize(int32_t width, int32_t height, int32_t* out) {
    if (!out) return gmpi::RC_FAILED;
    proposeClampedSize(width, height, out);
    return gmpi::RC_OK;
}

int32_t MpGuiWindowsGfxBase::assignBounds(int32_t a, int32_t b, int32_t c, int32_t d) {
    viewBounds[0] = a;
    viewBounds[1] = b;
    viewBounds[2] = c;
    viewBounds[3] = d;
    return gmpi::RC_OK;
}

const WChar16* MpGuiWindowsGfxBase::windowClassName() {
    // One static array, so registration, unregistration and window creation all use the same name.
    static const WChar16 name[] = W16("DefaultMpWClass");
    return name;
}

int32_t MpGuiWindowsGfxBase::windowCount() { return liveWindows; }

int32_t MpGuiWindowsGfxBase::createWindow(void* parent, void** out) {
    if (out) *out = nullptr;
    if (windowHandle) {  // one window per object: a second one would be lost
        if (out) *out = windowHandle;
        return gmpi::RC_OK;
    }
    // Post-increment: the class is registered only when no window existed before this one; the
    // registration result is not checked.
    if (liveWindows++ == 0) registerWindowClass();
    int32_t style = 0, extendedStyle = 0;
    windowStyle(&style, &extendedStyle);
    // viewBounds {10, 110, 20, 220} gives left 20, top 10, width 200 and height 100.
    const int32_t top = viewBounds[0], bottom = viewBounds[1], left = viewBounds[2], right = viewBounds[3];
    // 64-bit subtraction keeps extreme edges from overflowing; fit clamps back, so right INT32_MAX
    // and left INT32_MIN give width INT32_MAX, while right below left gives a negative width.
    const int64_t width = int64_t(right) - left, height = int64_t(bottom) - top;
    const auto fit = [](int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    winui::Handle created = winui::openWindow(static_cast<uint32_t>(extendedStyle), windowClassName(),
                                                static_cast<uint32_t>(style), left, top, fit(width), fit(height),
                                                parent, winui::libraryModuleHandle());
    if (!created) {
        // Undoes the count taken above, unregistering the class if this would have been the only
        // window.
        if (--liveWindows == 0) unregisterWindowClass();
        return gmpi::RC_FAILED;
    }
    windowHandle = created;
    if (out) *out = created;
    // Set only after openWindow returns, so messages sent during creation find no object and go to
    // the default procedure.
    winui::setUserData(created, reinterpret_cast<intptr_t>(this));
    return gmpi::RC_OK;
}

int32_t MpGuiWindowsGfxBase::destroyWindow() {
    if (!windowHandle) return gmpi::RC_OK;
    // windowHandle is cleared before closing, so a nested destroyWindow call returns at the first
    // check.
    winui::Handle w = std::exchange(windowHandle, nullptr);
    winui::setUserData(w, 0);  // no message of its last moments reaches this object
    winui::closeWindow(w);
    // Balances the increment in createWindow.
    if (--liveWindows == 0) unregisterWindowClass();
    return gmpi::RC_OK;
}

void MpGuiWindowsGfxBase::fillWindowClass(winui::WindowClass* c) {
    c->style = winui::CLASS_STYLE_REDRAW;
    // A static function serves as the procedure; the object is found through the window's user
    // data.
    c->procedure = &MpGuiWindowsGfxBase::windowProcedure;
    c->instance = winui::libraryModuleHandle();
    c->cursor = winui::arrowCursor();
    c->className = windowClassName();
}

// The extended style is left as the caller set it; createWindow passes 0.
void MpGuiWindowsGfxBase::windowStyle(int32_t* style, int32_t*) {
    *style = static_cast<int32_t>(winui::STYLE_CHILD_VISIBLE);
}

void MpGuiWindowsGfxBase::registerWindowClass() {
    winui::WindowClass c{};
    c.size = sizeof(winui::WindowClass);
    fillWindowClass(&c);
    winui::registerClass(c);
}

void MpGuiWindowsGfxBase::unregisterWindowClass() {
    winui::unregisterClass(windowClassName(), winui::libraryModuleHandle());
}

intptr_t MpGuiWindowsGfxBase::windowProcedure(winui::Handle window, uint32_t message, uintptr_t wParam,
                                              intptr_t lParam) {
    // Null before createWindow sets the user data and after destroyWindow clears it.
    auto* self = reinterpret_cast<MpGuiWindowsGfxBase*>(winui::userData(window));
    if (self) return self->handleMessage(window, message, wParam, lParam);
    return winui::defaultProcedure(window, message, wParam, lParam);
}

intptr_t MpGuiWindowsGfxBase::handleMessage(winui::Handle window, uint32_t message, uintptr_t wParam,
                                            intptr_t lParam) {
    // The pointer position: the low and high 16 bits of lParam, each signed.
    const int32_t x = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uintptr_t>(lParam) & 0xFFFFu));
    // lParam 0x0005FFFF gives x -1 and y 5.
    const int32_t y = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFFu));
    // wParam is truncated to 32 bits for the on* slots.
    const int32_t keys = static_cast<int32_t>(wParam);
    switch (message) {
        case winui::MSG_DESTROY:
            break;  // a child window: the host's message loop is not ours to end
        case winui::MSG_PAINT: {
            winui::PaintRecord paint{};
            winui::Handle dc = winui::beginPaint(window, &paint);
            // onPaint runs between beginPaint and endPaint; its return value is ignored.
            onPaint(dc);
            winui::endPaint(window, &paint);
            break;
        }
        case winui::MSG_CLOSE:
            // The own window goes through destroyWindow so the count and user data stay right; any
            // other window is only closed.
            if (window == windowHandle) destroyWindow();
            else winui::closeWindow(window);
            break;
        case winui::MSG_TIMER:
            onTimer();
            break;
        case winui::MSG_MOUSE_MOVE:
            onMouseMove(keys, x, y);
            break;
        case winui::MSG_LEFT_BUTTON_DOWN:
            onLeftButtonDown(keys, x, y);
            break;
        case winui::MSG_LEFT_BUTTON_UP:
            onLeftButtonUp(keys, x, y);
            break;
        default:
            return winui::defaultProcedure(window, message, wParam, lParam);
    }
    // Every message handled above returns 1, whatever the on* slot returned.
    return 1;
}

void MpGuiWindowsGfxBase::invalidateRect(const winui::Rect* rect, bool erase) {
    if (windowHandle) winui::invalidate(windowHandle, rect, erase);
}

bool MpGuiWindowsGfxBase::isPointerGrabbed() const {
    // False without a window, even if the platform reports a captured window.
    return windowHandle && winui::capturedWindow() == windowHandle;
}

void MpGuiWindowsGfxBase::setCapture() {
    if (windowHandle) winui::captureMouse(windowHandle);
}

// Unlike isPointerGrabbed, no check that this window holds the capture.
void MpGuiWindowsGfxBase::releaseCapture() { winui::releaseMouse(); }
