#pragma once
// The recording stand-in of the window platform (every build but Windows):
// classes, windows with their user data, capture, painting and invalidation
// behave as the platform's do, and every call is logged, so tests can watch
// the window bases. Not thread-safe; one process-wide state.
#if !defined(_WIN32)
#include <map>
#include <string>
#include <vector>

#include "plugin_framework/gui/window_platform.h"

namespace winui {

struct RecordedWindow {
    std::string className;
    uint32_t style;
    uint32_t extendedStyle;
    int32_t x, y, width, height;
    Handle parent;
    Handle instance;
    intptr_t userData;
};

struct PlatformRecord {
    std::vector<std::string> log;                    // one line per call
    std::map<std::string, WindowClass> classes;      // registered, by name
    std::map<Handle, RecordedWindow> windows;        // live windows
    Handle capture = nullptr;
    bool failNextCreate = false;                     // the next createWindow fails
    intptr_t defaultResult = 0x5EED;                 // what defaultProcedure returns
    uintptr_t nextHandle = 0x1000;
};

PlatformRecord& platformRecord();
// Forgets every class, window and log line.
void resetPlatformRecord();
// Delivers a message the way the platform does: to the window procedure of
// the window's class (0 for a window that does not exist).
intptr_t sendMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The device context beginPaint hands out.
Handle recordedDeviceContext();

}  // namespace winui
#endif
