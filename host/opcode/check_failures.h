// Host-contract checks that fail inside a classic library (SE_CHECK): the
// Linux builds call the host's qsm_classic_check_failed, the Windows build
// reports to the debugger (read through the PE loader's debug sink). Both fill
// one list.
#pragma once

#include <string>
#include <vector>

namespace standin {

// A failed host-contract check reported by a library (SE_CHECK).
struct CheckFailure {
    std::string expression;
    std::string file;
    int line = 0;
};
std::vector<CheckFailure> takeCheckFailures();

// Routes a loaded DLL's debugger output into the list (32-bit builds with the
// PE loader; does nothing elsewhere). ClassicLibrary::load calls it.
void collectCheckFailuresFromDebugger();
// Adds one failure (the Linux builds' hook calls it).
void reportCheckFailure(const char* expression, const char* file, int line);

}  // namespace standin
