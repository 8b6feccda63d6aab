/*
 * Finds plug-in library files: the name itself, then `<dir>/<name>.so` in each search folder, then
 * the path the build map gives for that name. It also tells whether a path's file name, less its
 * suffix, is a name in that map. Only regular files count as found.
 */
#include "host/tools/common/library_paths.h"

#include <sys/stat.h>

#include <cstring>

#include "host/core/built_libraries.h"

namespace standin {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> builtLibraries() {
    std::vector<std::string> out;
    for (const auto& entry : builtLibraryMap())
        if (isFile(entry.second)) out.push_back(entry.second);
    return out;
}

bool isBuiltLibrary(const std::string& path) {
    // With no slash, npos + 1 wraps to 0, so the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* suffix : {".so", ".dll"}) {
        const size_t length = std::strlen(suffix);
        // Something must come before the suffix: a bare ".so" matches nothing. The first matching
        // suffix decides the result.
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0) {
            name.resize(name.size() - length);
            return !builtLibraryPath(name).empty();
        }
    }
    return false;
}

std::string resolveLibrary(const std::string& name, const std::vector<std::string>& searchDirs) {
    if (isFile(name)) return name;
    for (const std::string& dir : searchDirs) {
        const std::string candidate = dir + "/" + name + ".so";
        if (isFile(candidate)) return candidate;
    }
    const std::string built = builtLibraryPath(name);
    return isFile(built) ? built : std::string();
}

}  // namespace standin
