/*
 * Reports a failed check: on Windows as a debugger message, and elsewhere through a host hook
 * found at run time, or on stderr when no hook exists.
 */
#include "classic_sdk/se_check.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

void seReportCheckFailure(const char* expression, const char* file, int line) {
#if defined(_WIN32)
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d\n", expression, file,
                  line);
    OutputDebugStringA(text);
#else
    // The hook lives in the host executable; its absence is not an error.
    using Hook = void (*)(const char*, const char*, int);
    // RTLD_DEFAULT searches the global symbol scope, which includes the host executable's exported
    // symbols.
    void* symbol = dlsym(RTLD_DEFAULT, "qsm_classic_check_failed");
    if (symbol != nullptr) {
        reinterpret_cast<Hook>(symbol)(expression, file, line);
        return;
    }
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
#endif
}
