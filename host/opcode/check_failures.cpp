#include "host/opcode/check_failures.h"

#include <cstdio>
#include <cstdlib>

#if defined(QSM_PE_LOADER)
#include "host/pe/stand_ins.h"
#endif

namespace standin {

namespace {

std::vector<CheckFailure>& checkFailures() {
    static std::vector<CheckFailure> failures;
    return failures;
}

#if defined(QSM_PE_LOADER)
// The Windows build reports a failed check to the debugger as
// "Assertion failed: <expression>, file <file>, line <n>"; the PE loader's
// kernel32 hands that text here, so both builds fill the same list. Other
// debugger text goes to stderr.
void collectDebugText(const char* text) {
    const std::string t(text);
    const std::string head = "Assertion failed: ";
    const size_t file = t.rfind(", file ");
    const size_t line = t.rfind(", line ");
    if (t.compare(0, head.size(), head) == 0 && file != std::string::npos && line != std::string::npos &&
        file > head.size() && line > file) {
        checkFailures().push_back({t.substr(head.size(), file - head.size()), t.substr(file + 7, line - file - 7),
                                   std::atoi(t.c_str() + line + 7)});
        return;
    }
    std::fputs(text, stderr);
}
#endif

}  // namespace

void collectCheckFailuresFromDebugger() {
#if defined(QSM_PE_LOADER)
    pe::setDebugSink(collectDebugText);
#endif
}

std::vector<CheckFailure> takeCheckFailures() {
    std::vector<CheckFailure> out;
    out.swap(checkFailures());
    return out;
}

void reportCheckFailure(const char* expression, const char* file, int line) {
    checkFailures().push_back({expression ? expression : "", file ? file : "", line});
}

}  // namespace standin

// Found by the libraries' SE_CHECK reporter through the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) void qsm_classic_check_failed(const char* expression,
                                                                                const char* file,
                                                                                int line) {
    standin::reportCheckFailure(expression, file, line);
}
