/*
 * Builds a dump path as folder plus file name, adding a '/' only where the chosen folder does not
 * already end in a separator.
 */
#include "displays/files/dump_location.h"

#include <cstdlib>

FilePath dumpFilePath(const char* fileName) {
    const char* dir = std::getenv(DUMP_DIR_VARIABLE);
    std::string path;
    if (dir != nullptr && dir[0] != 0) {
        path = dir;
        const char last = path.back();
        // Either separator counts, so a folder given as "C:\dumps\" gets nothing added.
        if (last != '/' && last != '\\') path += '/';
    } else {
#if defined(_WIN32)
        path = "E:";
#else
        const char* tmp = std::getenv("TMPDIR");
        path = (tmp != nullptr && tmp[0] != 0) ? tmp : "/tmp";
        if (path.back() != '/') path += '/';
#endif
    }
    return FilePath::fromNative(path + fileName);
}
