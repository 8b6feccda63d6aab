#include "host/tools/common/library_paths.h"

#include <sys/stat.h>

#include "host/core/library_map.h"

namespace standin {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The place where this build made the library of that name (empty: none).
std::string builtLibrary(const std::string& name) {
    for (const auto& [entryName, path] : readLibraryMap(QSM_BUILT_LIBRARIES))
        if (entryName == name) return path;
    return {};
}

}  // namespace

std::vector<std::string> builtLibraries() {
    std::vector<std::string> out;
    for (const auto& entry : readLibraryMap(QSM_BUILT_LIBRARIES))
        if (isFile(entry.second)) out.push_back(entry.second);
    return out;
}
std::string resolveLibrary(const std::string& name, const std::vector<std::string>& searchDirs) {
    if (isFile(name)) return name;
    for (const std::string& dir : searchDirs) {
        const std::string candidate = dir + "/" + name + ".so";
        if (isFile(candidate)) return candidate;
    }
    const std::string built = builtLibrary(name);
    return isFile(built) ? built : std::string();
}

}  // namespace standin
