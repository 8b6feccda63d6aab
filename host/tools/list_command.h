#pragma once
// `qsm-host list <library>`: what a plug-in library offers.
#include <ostream>
#include <string>

namespace standin {

// A spectral pack: every module of the stand-in's descriptions that the
// library creates, with its pins. A classic library: its identity and pins.
// Throws std::runtime_error when the file is neither.
void listLibrary(const std::string& path, std::ostream& out);

}  // namespace standin
