#pragma once
// What a run left in a folder, as the tests of programs that write files
// look at it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace folder_contents {

// A file's bytes; empty when it cannot be read.
inline std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The names in a folder, hidden ones included, sorted, one a line.
inline std::string listFolder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + "\n";
    return out;
}

// The hidden names in a folder (a save's temporaries among them).
inline std::set<std::string> hiddenNamesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().front() == '.') names.insert(entry.path().filename().string());
    return names;
}

}  // namespace folder_contents
