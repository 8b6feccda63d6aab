#include "host/tools/patchrun/output_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "host/core/quoted_text.h"
#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {

std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// The file a path reaches: "<device>:<inode>/" of the deepest folder that
// exists along it (walked part by part relative to the last, so any length
// works), then the parts below it that do not exist, then the file's name.
std::string fileReached(const std::string& path) {
    std::vector<std::string> parts = partsOf(path);
    const std::string file = parts.back();
    parts.pop_back();
    int folder = ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> missing;  // below `folder`, taken lexically
    for (const std::string& part : parts) {
        if (part.empty() || part == ".") continue;
        if (!missing.empty()) {
            if (part == "..")
                missing.pop_back();
            else
                missing.push_back(part);
            continue;
        }
        const int next = folder < 0 ? -1 : ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next >= 0) {
            ::close(folder);
            folder = next;
        } else if (part != "..") {
            missing.push_back(part);
        }
    }
    struct stat st {};
    std::string reached = "?";
    if (folder >= 0 && ::fstat(folder, &st) == 0)
        reached = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (folder >= 0) ::close(folder);
    for (const std::string& part : missing) reached += "/" + part;
    return reached + "/" + file;
}

}  // namespace

void OutputNames::add(const std::string& name, const std::string& what) {
    const std::string path = outDir_ + "/" + name;
    const std::string described = quoted(path) + " (" + what + ")";
    const auto [at, added] = taken_.emplace(fileReached(path), described);
    if (!added) throw PatchError("two outputs write one file: " + at->second + " and " + described);
}

}  // namespace standin
