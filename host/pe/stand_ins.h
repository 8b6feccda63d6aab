// The stand-in system DLLs: our own small implementations of the kernel32
// and user32 (stdcall) and msvcrt (cdecl) functions the plug-in DLLs import, and the
// msvcrt data they import (`_iob`, `__mb_cur_max`) as data.
#pragma once

#include <cstdint>
#include <string>

namespace pe {

struct StandIn {
    const char* name;
    const void* address;
};

// True for the system DLL names this loader stands in for ("kernel32.dll",
// "msvcrt.dll", "user32.dll"; `dll` lower case).
bool isStandInLibrary(const std::string& dll);
// The stand-in of dll!name, or null when we do not provide it.
const void* findStandIn(const std::string& dll, const char* name);
// A module handle for a stand-in library (GetModuleHandle answers it and
// GetProcAddress understands it), or 0 for other names.
uintptr_t standInHandle(const std::string& dll);
// The stand-in library behind a handle from standInHandle, or empty.
std::string standInLibraryOf(uintptr_t handle);

// A UTF-16 file name as this system's UTF-8 one (an unpaired surrogate
// becomes U+FFFD).
std::string utf8OfWideName(const char16_t* name);

// Where OutputDebugStringA text goes; the default writes it to stderr.
using DebugSink = void (*)(const char* text);
void setDebugSink(DebugSink sink);
void writeDebugText(const char* text);

// What GetTickCount reads: by default the milliseconds of a monotonic clock
// (wrapping at 2^32); a test installs its own reading to drive the images'
// clock, and null restores the real one.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);
// What the C runtime's time() reads: by default the system clock; a test
// installs its own seconds, and null restores the clock.
using TimeSource = int64_t (*)();
void setTimeSource(TimeSource source);

// Heap blocks the images hold: those malloc, calloc and realloc gave them
// and free (or realloc to size 0) has not taken back; a test compares two
// readings to find a leak inside a DLL.
int64_t heapBlocksInUse();

namespace detail {
const StandIn* kernel32StandIns(uint32_t* count);
// kernel32's file functions (kernel32_files.cpp).
const StandIn* kernel32FileStandIns(uint32_t* count);
// CloseHandle's part for file handles: 1 closed, 0 the close failed, -1 not
// a file handle.
int closeFileHandle(void* handle);
// The calling thread's last-error code, as SetLastError sets it.
void setLastError(uint32_t code);
const StandIn* msvcrtStandIns(uint32_t* count);
const StandIn* user32StandIns(uint32_t* count);
}  // namespace detail

}  // namespace pe
