#include "host/pe/windows_build.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>

namespace pe {

std::string windowsBuildFor(const std::string& path) {
    const char* dir = std::getenv(kWin32DllDirVariable);
    if (dir == nullptr || dir[0] == 0 || isWindowsLibrary(path)) return path;
    const size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind(".so");
    if (dot == std::string::npos || dot + 3 != name.size()) return path;
    name = name.substr(0, dot);
    const std::string dll = std::string(dir) + "/" + name + ".dll";
    return access(dll.c_str(), R_OK) == 0 ? dll : path;
}

bool isWindowsLibrary(const std::string& path) {
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0;
}

}  // namespace pe
