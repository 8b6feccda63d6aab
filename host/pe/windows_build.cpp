/*
 * Maps a library path to the file to load. The path comes back unchanged when the folder variable
 * is unset or the path already ends in ".dll". Otherwise a `<name>.so` maps to `<dir>/<name>.dll`,
 * and the function throws when the name lacks that ending or that DLL is unreadable.
 */
#include "host/pe/windows_build.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace pe {

std::string windowsBuildFor(const std::string& path) {
    const char* dir = std::getenv(kWin32DllDirVariable);
    if (dir == nullptr || isWindowsLibrary(path)) return path;
    const std::string run = std::string("a win32 run (") + kWin32DllDirVariable + "=" + dir + ")";
    const size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind(".so");
    // ".so" must end the file name: "foo.so.1" is refused.
    if (dot == std::string::npos || dot + 3 != name.size())
        throw std::runtime_error(run + " loads only Windows builds, and " + path + " is none");
    name = name.substr(0, dot);
    const std::string dll = std::string(dir) + "/" + name + ".dll";
    // A set but empty variable counts as a run with no readable DLL.
    if (dir[0] == 0 || access(dll.c_str(), R_OK) != 0)
        throw std::runtime_error(run + " has no Windows build of " + path + ": " + dll + " cannot be read");
    return dll;
}

bool isWindowsLibrary(const std::string& path) {
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0;
}

}  // namespace pe
