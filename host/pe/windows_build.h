// Which file the 32-bit stand-in host loads for a library: the test suites
// name the Linux builds (`.so`); with the environment variable
// QSM_WIN32_DLL_DIR set (a win32 run) they run the Windows build of the same
// library instead, `<dir>/<name>.dll`, through our PE loader. A win32 run
// loads nothing but Windows builds: a library with no DLL in that folder is an
// error, never a quiet fall-back to its Linux code.
#pragma once

#include <string>

namespace pe {

constexpr const char* kWin32DllDirVariable = "QSM_WIN32_DLL_DIR";

// The file to load for `path`: `path` itself outside a win32 run or when it
// names a DLL; in a win32 run the DLL that stands in for a `<name>.so`.
// Throws std::runtime_error, naming the path and the folder, when a win32 run
// has no Windows build of it (no readable `<dir>/<name>.dll`, or a path that
// names neither a DLL nor a `.so`).
std::string windowsBuildFor(const std::string& path);
// True when `path` names a Windows DLL (ends in ".dll", any case).
bool isWindowsLibrary(const std::string& path);

}  // namespace pe
