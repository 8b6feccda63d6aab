#pragma once
// The built-library map a build hands its programs as text, "name=path;..."
// (built_libraries.h), read into (name, path) pairs. Entries without '=' are
// skipped.
#include <string>
#include <utility>
#include <vector>

namespace standin {

inline std::vector<std::pair<std::string, std::string>> readLibraryMap(const std::string& map) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < map.size()) {
        size_t end = map.find(';', start);
        if (end == std::string::npos) end = map.size();
        const std::string entry = map.substr(start, end - start);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

}  // namespace standin
