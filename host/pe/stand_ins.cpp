/*
 * Answers the loader's questions about the system DLL names it serves itself: lower-case names
 * select one of the function tables from detail::kernel32StandIns, msvcrtStandIns or
 * user32StandIns. Lookups are linear strcmp scans, and a kernel32 miss falls through to the
 * kernel32 file-function table. The file also maps those names to fixed module handles and back,
 * converts UTF-16 names to UTF-8, and routes debug text through a replaceable sink.
 */
#include "host/pe/stand_ins.h"

#include <cstdio>
#include <cstring>

namespace pe {
namespace {

// Handles of the stand-in libraries: odd values inside no mapping, so that
// nothing can mistake them for an image base.
constexpr uintptr_t kKernel32Handle = 0x7FFE0001;
constexpr uintptr_t kMsvcrtHandle = 0x7FFE0003;
constexpr uintptr_t kUser32Handle = 0x7FFE0007;

void stderrSink(const char* text) { std::fputs(text, stderr); }
// OutputDebugStringA text goes to stderr until setDebugSink installs another sink.
DebugSink g_sink = stderrSink;

// Names match with or without the ".dll" suffix. An unknown name gives null with a count of 0, so
// callers' loops run zero times.
const StandIn* tableOf(const std::string& dll, uint32_t* count) {
    if (dll == "kernel32.dll" || dll == "kernel32") return detail::kernel32StandIns(count);
    if (dll == "msvcrt.dll" || dll == "msvcrt") return detail::msvcrtStandIns(count);
    if (dll == "user32.dll" || dll == "user32") return detail::user32StandIns(count);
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
    // The tables are compared by pointer, so only a kernel32 lookup that missed reaches the file
    // table; count is overwritten here but not read before the reassignment below.
    if (table == detail::kernel32StandIns(&count)) {  // kernel32's file functions have a table of their own
        table = detail::kernel32FileStandIns(&count);
        for (uint32_t i = 0; i < count; ++i)
            if (std::strcmp(table[i].name, name) == 0) return table[i].address;
    }
    return nullptr;
}

uintptr_t standInHandle(const std::string& dll) {
    if (dll == "kernel32.dll" || dll == "kernel32") return kKernel32Handle;
    if (dll == "msvcrt.dll" || dll == "msvcrt") return kMsvcrtHandle;
    if (dll == "user32.dll" || dll == "user32") return kUser32Handle;
    return 0;
}

std::string standInLibraryOf(uintptr_t handle) {
    if (handle == kKernel32Handle) return "kernel32.dll";
    if (handle == kMsvcrtHandle) return "msvcrt.dll";
    if (handle == kUser32Handle) return "user32.dll";
    return {};
}

std::string utf8OfWideName(const char16_t* s) {
    std::string out;
    // A high surrogate can safely look at s[i + 1], because s[i] is non-zero and the terminator at
    // worst fails the low-surrogate range check.
    for (size_t i = 0; s[i]; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the
            // last branch writes as four bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A null sink restores the default stderr writer, so g_sink is never null.
void setDebugSink(DebugSink sink) { g_sink = sink ? sink : stderrSink; }
void writeDebugText(const char* text) { g_sink(text); }

}  // namespace pe
