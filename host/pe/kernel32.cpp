// The stand-in kernel32 functions (stdcall). Only what the plug-in DLLs and
// the toolchain's runtime DLL import; each behaves as the Windows function
// does for the arguments that code passes.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "host/pe/loaded_images.h"
#include "host/pe/pe_image.h"
#include "host/pe/stand_in_abi.h"
#include "host/pe/stand_ins.h"

namespace pe {
namespace {

using BOOL = int32_t;
using DWORD = uint32_t;
// Windows error and wait codes as callers of these functions test them; the error codes are stored
// in t_lastError for GetLastError to return.
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;
constexpr DWORD kErrorInvalidAddress = 487;
constexpr DWORD kWaitObject0 = 0;
constexpr DWORD kWaitTimeout = 0x102;
constexpr DWORD kWaitFailed = 0xFFFFFFFF;
constexpr DWORD kInfinite = 0xFFFFFFFF;
// Slot indexes run from 0 to kTlsSlots - 1; TlsAlloc returns kTlsOutOfIndexes once every one is
// taken.
constexpr DWORD kTlsSlots = 1088;
constexpr DWORD kTlsOutOfIndexes = 0xFFFFFFFF;
constexpr DWORD kCodePageUtf8 = 65001;
// GetModuleHandle(NULL): the host program, which exports nothing to images.
constexpr uintptr_t kHostHandle = 0x7FFE0005;

thread_local DWORD t_lastError = 0;

// ---- semaphores (the runtime's mutexes are built on them)
struct Semaphore {
    std::mutex mutex;
    std::condition_variable changed;
    // count stays within [0, maximum]: CreateSemaphoreW checks the start, ReleaseSemaphore refuses
    // a post past maximum, and WaitForSingleObject takes one only while count > 0.
    long count = 0;
    long maximum = 0;
};
// Guards only the set of live handles; each semaphore's count has its own mutex, so a long wait on
// one does not hold up lookups of others.
std::mutex g_handlesMutex;
// A handle given out is the Semaphore's own address; this set tells a live one from a closed or
// foreign pointer before it is used.
std::set<void*> g_semaphores;

Semaphore* semaphoreOf(void* handle) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    return g_semaphores.count(handle) ? static_cast<Semaphore*>(handle) : nullptr;
}

// Example: initial 2 with maximum 1 fails and returns null; initial 0 with maximum 1 gives a
// semaphore whose first wait blocks until a release.
PE_WINAPI void* CreateSemaphoreW(void*, long initial, long maximum, const char16_t*) {
    if (maximum <= 0 || initial < 0 || initial > maximum) { t_lastError = 87; return nullptr; }
    auto* semaphore = new Semaphore();
    semaphore->count = initial;
    semaphore->maximum = maximum;
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_semaphores.insert(semaphore);
    return semaphore;
}

PE_WINAPI BOOL ReleaseSemaphore(void* handle, long release, long* previous) {
    Semaphore* s = semaphoreOf(handle);
    if (!s) { t_lastError = kErrorInvalidHandle; return 0; }
    std::lock_guard<std::mutex> lock(s->mutex);
    // Example: count 1, maximum 2, release 2 gives 3 > 2, so nothing changes and the call fails;
    // release 1 stores previous 1 and makes count 2.
    if (release <= 0 || s->count + release > s->maximum) { t_lastError = 298; return 0; }  // too many posts
    if (previous) *previous = s->count;
    s->count += release;
    // notify_all, because a release of n can satisfy up to n waiters, and each rechecks count
    // under the mutex.
    s->changed.notify_all();
    return 1;
}

// Only semaphores are waitable here; any other handle, a file's included, gives kWaitFailed.
PE_WINAPI DWORD WaitForSingleObject(void* handle, DWORD milliseconds) {
    Semaphore* s = semaphoreOf(handle);
    if (!s) { t_lastError = kErrorInvalidHandle; return kWaitFailed; }
    std::unique_lock<std::mutex> lock(s->mutex);
    auto ready = [s] { return s->count > 0; };
    // The predicate form survives spurious wakeups. A timed wait that ends with count still 0
    // returns kWaitTimeout and leaves count alone; a zero timeout checks once.
    if (milliseconds == kInfinite) s->changed.wait(lock, ready);
    else if (!s->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) return kWaitTimeout;
    --s->count;
    return kWaitObject0;
}

PE_WINAPI BOOL CloseHandle(void* handle) {
    // File handles are tried first: closeFileHandle returns -1 for a handle that is not a file,
    // and otherwise its 1 or 0 is passed back unchanged.
    if (const int file = detail::closeFileHandle(handle); file >= 0) return file;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        // Taking the handle out of the set before deleting makes a second CloseHandle of the same
        // value fail with kErrorInvalidHandle instead of deleting twice.
        if (!g_semaphores.erase(handle)) { t_lastError = kErrorInvalidHandle; return 0; }
    }
    delete static_cast<Semaphore*>(handle);
    return 1;
}

// ---- critical sections: the 24-byte record holds a pointer to our mutex
std::recursive_mutex*& mutexOf(void* section) { return *static_cast<std::recursive_mutex**>(section); }
PE_WINAPI void InitializeCriticalSection(void* section) {
    // The whole record is zeroed before the pointer is stored, so the rest of it holds nothing
    // stale.
    std::memset(section, 0, 24);
    mutexOf(section) = new std::recursive_mutex();
}
PE_WINAPI void DeleteCriticalSection(void* section) {
    delete mutexOf(section);
    mutexOf(section) = nullptr;
}
PE_WINAPI void EnterCriticalSection(void* section) { mutexOf(section)->lock(); }
PE_WINAPI void LeaveCriticalSection(void* section) { mutexOf(section)->unlock(); }

// ---- thread-local slots
std::mutex g_tlsMutex;
// g_tlsUsed, shared by all threads, says which indexes are taken; t_tlsValues is per thread, so
// each thread sees its own value for an index, starting null.
bool g_tlsUsed[kTlsSlots] = {};
thread_local void* t_tlsValues[kTlsSlots] = {};

PE_WINAPI DWORD TlsAlloc() {
    std::lock_guard<std::mutex> lock(g_tlsMutex);
    // The lowest free index wins: with 0 to 5 taken and 3 freed, the next TlsAlloc returns 3.
    for (DWORD i = 0; i < kTlsSlots; ++i)
        if (!g_tlsUsed[i]) {
            g_tlsUsed[i] = true;
            t_tlsValues[i] = nullptr;
            return i;
        }
    return kTlsOutOfIndexes;
}
PE_WINAPI BOOL TlsFree(DWORD index) {
    std::lock_guard<std::mutex> lock(g_tlsMutex);
    if (index >= kTlsSlots || !g_tlsUsed[index]) { t_lastError = 87; return 0; }
    g_tlsUsed[index] = false;
    return 1;
}
// No lock is taken here: each thread touches only its own array, and only the range of the index
// is checked.
PE_WINAPI void* TlsGetValue(DWORD index) {
    if (index >= kTlsSlots) { t_lastError = 87; return nullptr; }
    t_lastError = 0;  // callers tell a stored null from a failure by this
    return t_tlsValues[index];
}
PE_WINAPI BOOL TlsSetValue(DWORD index, void* value) {
    if (index >= kTlsSlots) { t_lastError = 87; return 0; }
    t_tlsValues[index] = value;
    return 1;
}

// ---- errors, threads, time
PE_WINAPI DWORD GetLastError() { return t_lastError; }
PE_WINAPI void SetLastError(DWORD code) { t_lastError = code; }
// The kernel's thread id, cut to 32 bits.
PE_WINAPI DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
PE_WINAPI DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
// Nanoseconds of a monotonic clock: the counter's frequency is 10^9.
PE_WINAPI BOOL QueryPerformanceCounter(int64_t* count) {
    if (!count) { t_lastError = 998; return 0; }  // ERROR_NOACCESS
    // Example: a reading of 2 s and 500 ns gives 2000000500.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *count = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return 1;
}
PE_WINAPI void Sleep(DWORD milliseconds) { usleep(useconds_t(milliseconds) * 1000u); }
// Milliseconds of a monotonic clock, wrapping at 2^32, or the test's reading.
uint32_t monotonicMs() {
    // steady_clock counts from an unspecified start; only the low 32 bits are kept, so the value
    // wraps every 2^32 ms, about 49.7 days.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}
// Atomic, so a test may swap the source with setTickSource while other threads call GetTickCount;
// relaxed order is enough because only the pointer is shared.
std::atomic<TickSource> g_tickSource{&monotonicMs};
PE_WINAPI DWORD GetTickCount() { return g_tickSource.load(std::memory_order_relaxed)(); }
PE_WINAPI void OutputDebugStringA(const char* text) { if (text) writeDebugText(text); }

// ---- modules
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// A module name as GetModuleHandle and LoadLibrary take it: the file name,
// lower case, ".dll" added when it has no extension.
std::string moduleName(std::string name) {
    // Example: "C:\\Dir\\Foo" gives "foo.dll", and "Bar.DLL" gives "bar.dll"; a name with any dot
    // keeps what it has, so "a.b" stays "a.b".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find('.') == std::string::npos) name += ".dll";
    return name;
}

void* handleOf(const char* name) {
    if (name == nullptr) return reinterpret_cast<void*>(kHostHandle);
    const std::string file = moduleName(name);
    if (Image* image = loadedImageNamed(file)) return reinterpret_cast<void*>(image->base());
    if (uintptr_t handle = standInHandle(file)) return reinterpret_cast<void*>(handle);
    t_lastError = kErrorModNotFound;
    return nullptr;
}

PE_WINAPI void* GetModuleHandleA(const char* name) { return handleOf(name); }
// The wide name is narrowed, so a name with a non-ASCII character carries '?' and finds no module.
PE_WINAPI void* GetModuleHandleW(const char16_t* name) { return name ? handleOf(narrow(name).c_str()) : handleOf(nullptr); }
// With FROM_ADDRESS (4) the name is an address inside a loaded image. Images
// are never counted here, so the unchanged-count flag (2) changes nothing.
PE_WINAPI BOOL GetModuleHandleExW(DWORD flags, const char16_t* name, void** out) {
    if (!out) { t_lastError = 87; return 0; }
    *out = nullptr;
    // The name pointer is taken as an address, and loadedImageContaining decides which image holds
    // it.
    if (flags & 4u) {
        Image* image = loadedImageContaining(reinterpret_cast<uintptr_t>(name));
        if (!image) { t_lastError = kErrorModNotFound; return 0; }
        *out = reinterpret_cast<void*>(image->base());
    } else {
        *out = name ? handleOf(narrow(name).c_str()) : handleOf(nullptr);
    }
    // On the other path handleOf has already set the error when it returned null.
    return *out ? 1 : 0;
}
// Images load only at the host's request: a DLL's LoadLibrary finds modules
// already loaded and nothing else.
PE_WINAPI void* LoadLibraryA(const char* name) { return name ? handleOf(name) : nullptr; }
// A null name fails without setting an error, unlike GetModuleHandle, where null means the host.
PE_WINAPI void* LoadLibraryW(const char16_t* name) { return name ? handleOf(narrow(name).c_str()) : nullptr; }
PE_WINAPI BOOL FreeLibrary(void*) { return 1; }

PE_WINAPI const void* GetProcAddress(void* module, const char* name) {
    const uintptr_t handle = reinterpret_cast<uintptr_t>(module);
    // Values below 0x10000 are ordinals, not string pointers; lookup by ordinal is not offered, so
    // those fail.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) { t_lastError = kErrorProcNotFound; return nullptr; }  // ordinal
    const void* address = nullptr;
    if (Image* image = loadedImageAt(handle)) address = image->symbol(name);
    else if (std::string dll = standInLibraryOf(handle); !dll.empty()) address = findStandIn(dll, name);
    if (!address) t_lastError = kErrorProcNotFound;
    return address;
}

// ---- memory of the images (the runtime's relocation fix-ups use these)
struct MemoryInfo32 {
    uint32_t baseAddress, allocationBase, allocationProtect, regionSize, state, protect, type;
};
static_assert(sizeof(MemoryInfo32) == 28, "MEMORY_BASIC_INFORMATION on 32-bit Windows");

PE_WINAPI uint32_t VirtualQuery(const void* address, MemoryInfo32* info, uint32_t length) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    Image* image = loadedImageContaining(a);
    uintptr_t start = 0;
    uint32_t size = 0, protection = 0;
    // Only addresses inside a section of a loaded image are answered; a null buffer or one shorter
    // than 28 bytes fails the same way.
    if (!image || !info || length < sizeof(MemoryInfo32) || !image->sectionAt(a, &start, &size, &protection)) {
        t_lastError = kErrorInvalidAddress;
        return 0;
    }
    info->baseAddress = uint32_t(start);
    info->allocationBase = uint32_t(image->base());
    info->allocationProtect = kPageExecuteReadWrite;
    info->regionSize = size;
    info->state = 0x1000;     // committed
    info->protect = protection;
    info->type = 0x1000000;   // image
    return sizeof(MemoryInfo32);
}

PE_WINAPI BOOL VirtualProtect(void* address, uint32_t size, uint32_t protection, uint32_t* old) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    Image* image = loadedImageContaining(a);
    uintptr_t start = 0;
    uint32_t length = 0, current = 0;
    // The range must start in a section and end within the image, though it may run across
    // sections.
    if (!image || !old || !image->sectionAt(a, &start, &length, &current) || a + size > image->base() + image->size()) {
        t_lastError = kErrorInvalidAddress;  // only an image's own pages may change
        return 0;
    }
    int flags = PROT_NONE;
    // Each Windows protection maps onto read, write and execute bits; a value with none of the
    // listed bits gives PROT_NONE.
    if (protection & (kPageReadOnly | kPageReadWrite | kPageExecuteRead | kPageExecuteReadWrite)) flags |= PROT_READ;
    if (protection & (kPageReadWrite | kPageExecuteReadWrite)) flags |= PROT_WRITE;
    if (protection & (kPageExecute | kPageExecuteRead | kPageExecuteReadWrite)) flags |= PROT_EXEC;
    // Rounded out to whole 4096-byte pages: address 0x1234 with size 0x10 protects 0x1000 up to
    // 0x2000.
    const uintptr_t first = a & ~uintptr_t(4095);
    if (mprotect(reinterpret_cast<void*>(first), ((a + size + 4095) & ~uintptr_t(4095)) - first, flags) != 0) {
        t_lastError = kErrorInvalidAddress;
        return 0;
    }
    *old = current;
    // The old protection handed back is the section's as sectionAt gave it before mprotect.
    return 1;
}

// ---- text conversion: UTF-8 for code page 65001, Latin-1 for every other
PE_WINAPI BOOL IsDBCSLeadByteEx(DWORD, uint8_t) { return 0; }

PE_WINAPI int MultiByteToWideChar(DWORD codePage, DWORD, const char* source, int sourceLength, char16_t* out,
                                  int outLength) {
    // A length of -1 takes the string up to and including its terminator, so the count returned
    // includes the null.
    if (!source || sourceLength == 0 || outLength < 0) { t_lastError = 87; return 0; }
    const size_t n = sourceLength < 0 ? std::strlen(source) + 1 : size_t(sourceLength);
    std::u16string wide;
    for (size_t i = 0; i < n;) {
        uint32_t c = static_cast<uint8_t>(source[i++]);
        if (codePage == kCodePageUtf8 && c >= 0x80) {
            // The lead byte gives the count of continuation bytes: one for 0xC0 and up, two for
            // 0xE0 and up, three for 0xF0 and up. A stray continuation byte (0x80 to 0xBF) becomes
            // U+FFFD by itself.
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
            if (extra < 0) { wide += u'\uFFFD'; continue; }
            // 0x3F >> extra keeps the lead's payload bits. Example: C3 A9 gives (0x03 << 6) | 0x29
            // = 0xE9.
            c &= 0x3F >> extra;
            for (; extra > 0 && i < n && (static_cast<uint8_t>(source[i]) & 0xC0) == 0x80; --extra, ++i)
                c = (c << 6) | (static_cast<uint8_t>(source[i]) & 0x3F);
            // A sequence cut short by the end or by a byte that does not continue it becomes
            // U+FFFD, and that byte is read again as a new character.
            if (extra > 0) c = 0xFFFD;
        }
        // Above U+FFFF the value is split into a surrogate pair: U+1F600 leaves 0xF600, giving
        // 0xD83D then 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            wide += char16_t(0xD800 + (c >> 10));
            wide += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            wide += char16_t(c);
        }
    }
    // With outLength 0 only the needed count is returned and out is not touched; otherwise the
    // whole result is copied, or nothing is.
    if (outLength == 0) return int(wide.size());
    if (int(wide.size()) > outLength) { t_lastError = kErrorInsufficientBuffer; return 0; }
    std::memcpy(out, wide.data(), wide.size() * 2);
    return int(wide.size());
}

PE_WINAPI int WideCharToMultiByte(DWORD codePage, DWORD, const char16_t* source, int sourceLength, char* out,
                                  int outLength, const char* defaultChar, BOOL* usedDefault) {
    if (!source || sourceLength == 0 || outLength < 0) { t_lastError = 87; return 0; }
    size_t n = 0;
    if (sourceLength < 0) { while (source[n]) ++n; ++n; } else { n = size_t(sourceLength); }
    std::string text;
    bool substituted = false;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = source[i];
        // A high surrogate followed by a low one is joined into one code point; an unpaired
        // surrogate passes through as its own value and, in UTF-8, takes three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && source[i + 1] >= 0xDC00 && source[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (source[++i] - 0xDC00);
        if (codePage == kCodePageUtf8) {
            if (c < 0x80) text += char(c);
            else if (c < 0x800) { text += char(0xC0 | (c >> 6)); text += char(0x80 | (c & 0x3F)); }
            else if (c < 0x10000) { text += char(0xE0 | (c >> 12)); text += char(0x80 | ((c >> 6) & 0x3F)); text += char(0x80 | (c & 0x3F)); }
            else { text += char(0xF0 | (c >> 18)); text += char(0x80 | ((c >> 12) & 0x3F)); text += char(0x80 | ((c >> 6) & 0x3F)); text += char(0x80 | (c & 0x3F)); }
        } else if (c < 0x100) {
            // Any code page other than UTF-8 is treated as Latin-1: values up to 0xFF pass as one
            // byte, others take the default character (or '?').
            text += char(c);
        } else {
            text += defaultChar ? *defaultChar : '?';
            substituted = true;
        }
    }
    // Substitution is reported even when only the size is asked for; in UTF-8 nothing is ever
    // substituted.
    if (usedDefault) *usedDefault = substituted ? 1 : 0;
    if (outLength == 0) return int(text.size());
    if (int(text.size()) > outLength) { t_lastError = kErrorInsufficientBuffer; return 0; }
    std::memcpy(out, text.data(), text.size());
    return int(text.size());
}

// The system time as a FILETIME: 100 ns units since 1601-01-01 (UTC),
// low word first; no time zone is known (TIME_ZONE_ID_UNKNOWN, all zeros).
PE_WINAPI void GetSystemTimeAsFileTime(uint32_t* fileTime) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // 11644473600 is the offset in seconds from the 1601 start to the clock's 1970 start;
    // nanoseconds below 100 are dropped.
    const uint64_t units = (static_cast<uint64_t>(now.tv_sec) + 11644473600ull) * 10000000ull +
                           static_cast<uint64_t>(now.tv_nsec) / 100u;
    fileTime[0] = static_cast<uint32_t>(units);
    fileTime[1] = static_cast<uint32_t>(units >> 32);
}
PE_WINAPI DWORD GetTimeZoneInformation(void* information) {
    if (information) std::memset(information, 0, 172);
    return 0;
}

// Each entry pairs a function's name, as an image imports it, with its address.
#define STAND_IN(f) {#f, reinterpret_cast<const void*>(&f)}
const StandIn kKernel32[] = {
    STAND_IN(CloseHandle),
    STAND_IN(CreateSemaphoreW),
    STAND_IN(DeleteCriticalSection),
    STAND_IN(EnterCriticalSection),
    STAND_IN(FreeLibrary),
    STAND_IN(GetCurrentProcessId),
    STAND_IN(GetCurrentThreadId),
    STAND_IN(GetLastError),
    STAND_IN(GetModuleHandleA),
    STAND_IN(GetModuleHandleExW),
    STAND_IN(GetModuleHandleW),
    STAND_IN(GetProcAddress),
    STAND_IN(GetSystemTimeAsFileTime),
    STAND_IN(GetTimeZoneInformation),
    STAND_IN(GetTickCount),
    STAND_IN(InitializeCriticalSection),
    STAND_IN(IsDBCSLeadByteEx),
    STAND_IN(LeaveCriticalSection),
    STAND_IN(LoadLibraryA),
    STAND_IN(LoadLibraryW),
    STAND_IN(MultiByteToWideChar),
    STAND_IN(OutputDebugStringA),
    STAND_IN(QueryPerformanceCounter),
    STAND_IN(ReleaseSemaphore),
    STAND_IN(SetLastError),
    STAND_IN(Sleep),
    STAND_IN(TlsAlloc),
    STAND_IN(TlsFree),
    STAND_IN(TlsGetValue),
    STAND_IN(TlsSetValue),
    STAND_IN(VirtualProtect),
    STAND_IN(VirtualQuery),
    STAND_IN(WaitForSingleObject),
    STAND_IN(WideCharToMultiByte),
};
#undef STAND_IN

}  // namespace

void detail::setLastError(uint32_t code) { t_lastError = code; }

void setTickSource(TickSource source) {
    // A null source brings back the monotonic clock, so a test can undo its own tick source.
    g_tickSource.store(source ? source : &monotonicMs, std::memory_order_relaxed);
}

// The count comes from the array's size, so adding a STAND_IN line needs no other change.
const StandIn* detail::kernel32StandIns(uint32_t* count) {
    *count = sizeof kKernel32 / sizeof kKernel32[0];
    return kKernel32;
}

}  // namespace pe
