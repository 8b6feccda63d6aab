#pragma once
// Where qsm-host finds a plug-in library named in a patch or on the command
// line.
#include <string>
#include <vector>

namespace standin {

// A name that is an existing file is used as it stands. Otherwise
// <dir>/<name>.so is tried in each of `searchDirs`, then the place where this
// build made the library of that name. Empty when nothing is found.
std::string resolveLibrary(const std::string& name, const std::vector<std::string>& searchDirs);

// Every plug-in library this build makes (that exists), in the deliverable
// list's order.
std::vector<std::string> builtLibraries();

// Whether `path` is a build of one of this build's libraries: its file name,
// less ".so" or ".dll", is the name of one (the Linux build, its Windows build
// or a copy of either).
bool isBuiltLibrary(const std::string& path);

// The name of the spectral pack's library.
inline const char* spectralLibraryName() { return "QuorinSpectralModules"; }

}  // namespace standin
