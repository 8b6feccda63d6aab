#include "host/tools/common/library_paths.h"

#include <sys/stat.h>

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
