#pragma once
// The names in a folder, for the fuzz programs (corpus folders, their own
// scratch folders). Read with the 64-bit directory calls: in a 32-bit build
// the plain readdir stops with EOVERFLOW at the first entry whose offset or
// inode number needs more than 32 bits, which many file systems give, and a
// folder would look empty.
#include <dirent.h>

#include <cerrno>
#include <string>
#include <vector>

// Every entry of `path` but "." and "..", in the order the folder gives
// them; false when the folder cannot be opened or read to its end.
inline bool folderEntries(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    errno = 0;
    while (const struct dirent64* e = readdir64(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const bool complete = errno == 0;
    closedir(dir);
    return complete;
}
