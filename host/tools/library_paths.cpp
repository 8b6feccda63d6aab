/*
 * Resolves plug-in library names against QSM_BUILT_LIBRARIES, a text of `name=path;` pairs fixed
 * at build time that is parsed afresh on each call. Lookups try the name as a file, then
 * `<dir>/<name>.so` in each search folder, then the mapped path, and only regular files count.
 */
#include "host/tools/library_paths.h"

#include <sys/stat.h>

namespace standin {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "name=path;" pairs of the libraries this configuration builds.
std::string builtLibrary(const std::string& name) {
    // E.g. "a=/x/a.so;b=/y/b.so" with name "b" gives "/y/b.so". The first entry with that exact
    // name wins.
    const std::string map = QSM_BUILT_LIBRARIES;
    size_t start = 0;
    while (start < map.size()) {
        size_t end = map.find(';', start);
        // The last entry needs no closing ';'.
        if (end == std::string::npos) end = map.size();
        const std::string entry = map.substr(start, end - start);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && entry.substr(0, eq) == name) return entry.substr(eq + 1);
        // Steps past the ';'. An empty entry from ";;", or any entry with no '=', is skipped.
        start = end + 1;
    }
    return {};
}

}  // namespace

std::vector<std::string> builtLibraries() {
    std::vector<std::string> out;
    const std::string map = QSM_BUILT_LIBRARIES;
    size_t start = 0;
    while (start < map.size()) {
        size_t end = map.find(';', start);
        if (end == std::string::npos) end = map.size();
        const std::string entry = map.substr(start, end - start);
        const size_t eq = entry.find('=');
        // Only paths that exist as regular files are kept, in the map's order.
        if (eq != std::string::npos && isFile(entry.substr(eq + 1))) out.push_back(entry.substr(eq + 1));
        start = end + 1;
    }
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
