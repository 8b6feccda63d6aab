// Which file the 32-bit stand-in host loads for a library: the test suites
// name the Linux builds (`.so`); with the environment variable
// QSM_WIN32_DLL_DIR set they run the Windows build of the same library
// instead, `<dir>/<name>.dll`, through our PE loader. A library with no
// Windows build in that folder (a test-only library) stays the Linux one.
#pragma once

#include <string>

namespace pe {

constexpr const char* kWin32DllDirVariable = "QSM_WIN32_DLL_DIR";

std::string windowsBuildFor(const std::string& path);
// True when `path` names a Windows DLL (ends in ".dll", any case).
bool isWindowsLibrary(const std::string& path);

}  // namespace pe
