#pragma once
// A GUI base that owns a child window of its own (class "DefaultMpWClass")
// in the host's window: MpGuiBase plus IMpGraphicsWinGdi. The window class is
// registered with the first live window of any such object and unregistered
// with the last. A subclass draws in onPaint and takes the mouse and timer
// messages.
#include "plugin_framework/gui/mp_gui_base.h"
#include "plugin_framework/gui/window_platform.h"
#include "plugin_framework/wire/win_gdi_graphics.h"

class MpGuiWindowsGfxBase : public MpGuiBase, public IMpGraphicsWinGdi {
public:
    MpGuiWindowsGfxBase() = default;
    // Destroys a window still open (the host should have called destroyWindow).
    ~MpGuiWindowsGfxBase() override;

    // Both interfaces: the window-view id answers with that interface, tested
    // first; otherwise as MpGuiBase_base. One count.
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;
    // IGuiHost, then the windows GUI host; throws std::runtime_error("host
    // Interfaces not supported") when one is missing.
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;

    // IMpGraphicsWinGdi
    int32_t MP_STDCALL proposeSize(int32_t width, int32_t height, int32_t* out) override;
    int32_t MP_STDCALL assignBounds(int32_t a, int32_t b, int32_t c, int32_t d) override;
    // Fails (RC_FAILED, *window null, the class count undone) when the
    // platform cannot create the window.
    int32_t MP_STDCALL createWindow(void* parent, void** window) override;
    int32_t MP_STDCALL destroyWindow() override;

    // The window's messages; the listed ones return 1, others go to the
    // platform's default procedure.
    virtual intptr_t handleMessage(winui::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    virtual void fillWindowClass(winui::WindowClass* windowClass);
    virtual void windowStyle(int32_t* style, int32_t* extendedStyle);
    virtual void registerWindowClass();
    virtual void unregisterWindowClass();
    virtual int32_t onPaint(winui::Handle) { return 0; }
    virtual int32_t onLeftButtonDown(int32_t, int32_t, int32_t) { return 0; }
    virtual int32_t onLeftButtonUp(int32_t, int32_t, int32_t) { return 0; }
    virtual int32_t onMouseMove(int32_t, int32_t, int32_t) { return 0; }
    virtual int32_t onTimer() { return 0; }

    static intptr_t MP_STDCALL windowProcedure(winui::Handle window, uint32_t message, uintptr_t wParam,
                                               intptr_t lParam);
    // Live windows of all window-base objects.
    static int32_t windowCount();
    static const WChar16* windowClassName();

    void invalidateRect(const winui::Rect* rect, bool erase);
    bool isPointerGrabbed() const;
    void setCapture();
    void releaseCapture();

    winui::Handle window() const { return windowHandle; }
    const int32_t* bounds() const { return viewBounds; }
    gmpi::IMpUnknown* windowsGuiHostInterface() const { return windowsGuiHost; }

protected:
    int32_t refCount = 1;  // this class's own count
    winui::Handle windowHandle = nullptr;
    gmpi::IMpUnknown* windowsGuiHost = nullptr;  // one owned reference, or null
    int32_t viewBounds[4] = {0, 0, 0, 0};        // top, bottom, left, right
};
