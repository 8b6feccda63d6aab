#pragma once
// Where this configuration built the libraries (and programs) a program was
// built to use: the map its build target was handed (qsm_use_built_libraries
// in cmake/Deliverable.cmake, the macro QSM_BUILT_LIBRARIES, "name=path;...").
#ifndef QSM_BUILT_LIBRARIES
#error "built_libraries.h: this program's target names no built library (qsm_use_built_libraries)"
#endif
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/core/library_map.h"
#include "host/core/quoted_text.h"

namespace standin {

// Every (name, path) of the map, in the order the build named them.
inline const std::vector<std::pair<std::string, std::string>>& builtLibraryMap() {
    static const std::vector<std::pair<std::string, std::string>> map = readLibraryMap(QSM_BUILT_LIBRARIES);
    return map;
}

// The path of `name` in the map; empty when the build did not name it.
inline std::string builtLibraryPath(const std::string& name) {
    for (const auto& [entryName, path] : builtLibraryMap())
        if (entryName == name) return path;
    return {};
}

// The path of `name`, which the build must have named: otherwise throws
// std::logic_error saying so.
inline const char* builtLibrary(const std::string& name) {
    for (const auto& [entryName, path] : builtLibraryMap())
        if (entryName == name) return path.c_str();
    throw std::logic_error("no built library " + quoted(name) +
                           " among this program's (add it to the LIBS of its target)");
}

}  // namespace standin
