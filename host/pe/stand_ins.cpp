#include "host/pe/stand_ins.h"

#include <cstdio>
#include <cstring>

namespace pe {
namespace {

// Handles of the stand-in libraries: odd values inside no mapping, so that
// nothing can mistake them for an image base.
constexpr uintptr_t kKernel32Handle = 0x7FFE0001;
constexpr uintptr_t kMsvcrtHandle = 0x7FFE0003;

void stderrSink(const char* text) { std::fputs(text, stderr); }
DebugSink g_sink = stderrSink;

const StandIn* tableOf(const std::string& dll, uint32_t* count) {
    if (dll == "kernel32.dll" || dll == "kernel32") return detail::kernel32StandIns(count);
    if (dll == "msvcrt.dll" || dll == "msvcrt") return detail::msvcrtStandIns(count);
    *count = 0;
    return nullptr;
}

}  // namespace

bool isStandInLibrary(const std::string& dll) {
    uint32_t count = 0;
    return tableOf(dll, &count) != nullptr;
}

const void* findStandIn(const std::string& dll, const char* name) {
    uint32_t count = 0;
    const StandIn* table = tableOf(dll, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return table[i].address;
    return nullptr;
}

uintptr_t standInHandle(const std::string& dll) {
    if (dll == "kernel32.dll" || dll == "kernel32") return kKernel32Handle;
    if (dll == "msvcrt.dll" || dll == "msvcrt") return kMsvcrtHandle;
    return 0;
}

std::string standInLibraryOf(uintptr_t handle) {
    if (handle == kKernel32Handle) return "kernel32.dll";
    if (handle == kMsvcrtHandle) return "msvcrt.dll";
    return {};
}

void setDebugSink(DebugSink sink) { g_sink = sink ? sink : stderrSink; }
void writeDebugText(const char* text) { g_sink(text); }

}  // namespace pe
