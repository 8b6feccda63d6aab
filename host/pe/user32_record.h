// What the images ask of the stand-in user32, for tests: one line per call
// (window classes, windows, user data, painting, the default procedure), and
// a way to deliver a message to a window's procedure as Windows does. The
// 32-bit host shows no window: a created window is a handle with its class,
// place and user data, and nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

// The calls so far, in order, e.g.
//   "RegisterClassExW DefaultMpWClass style=0x3 -> 0xc000"
//   "CreateWindowExW DefaultMpWClass ex=0x0 style=0x50000000 at 10,20 size 100x50 parent=0x1234 -> 0x10000"
//   "SetWindowLongW 0x10000 -21 0x8a0c0d8"
//   "message 0x10000 0x201 0x1 0x140012 -> 0x1, arguments removed 16"
// Numbers in hexadecimal, but the place and size.
std::vector<std::string> user32Calls();
void clearUser32Calls();

// Registered window classes (their count) and live windows.
int32_t registeredWindowClasses();
int32_t liveWindows();

// Sends a message to a live window: calls its class's window procedure as
// Windows does (stdcall, four arguments) and logs the call with the bytes of
// arguments the procedure removed (16 for a stdcall procedure). Returns the
// procedure's result; 0 for a window that does not exist.
intptr_t sendWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace pe
