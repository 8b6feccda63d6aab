// The stand-in msvcrt functions (cdecl) and data. Memory and string
// functions forward to this process's C library (whose entry points assume a
// 16-byte aligned stack, so even these go through a realigning stand-in);
// what differs on Windows is our own: 16-bit wide strings, 32-bit time, the
// `_iob` stream records, the C locale's record, errno per thread.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <mutex>
#include <unistd.h>

#include "host/pe/stand_in_abi.h"
#include "host/pe/stand_ins.h"

namespace pe {
namespace {

// msvcrt's FILE record is 32 bytes; `_iob` holds the first 20 streams, of
// which 0, 1 and 2 are stdin, stdout and stderr. Images name the standard
// streams by their address in this array. (The libraries open their files
// with kernel32's file functions.)
struct WindowsFile {
    uint32_t words[8];
};
static_assert(sizeof(WindowsFile) == 32, "msvcrt FILE");
WindowsFile g_iob[20] = {};
int g_mbCurMax = 1;

FILE* streamOf(const void* file) {
    const auto* p = static_cast<const WindowsFile*>(file);
    if (p == &g_iob[0]) return stdin;
    if (p == &g_iob[1]) return stdout;
    if (p == &g_iob[2]) return stderr;
    return nullptr;
}

thread_local int t_errno = 0;
void keepErrno() { t_errno = errno; }

PE_CDECL int* msvcrt_errno() { return &t_errno; }
PE_CDECL void msvcrt_setusermatherr(void*) {}
PE_CDECL void msvcrt_amsg_exit(int code) {
    std::fprintf(stderr, "runtime error R60%02d\n", code);
    std::fflush(stderr);
    _exit(255);
}
PE_CDECL void msvcrt_abort() {
    std::fflush(stdout);
    std::abort();
}
PE_CDECL int msvcrt_close(int fd) { int r = close(fd); if (r) keepErrno(); return r; }
PE_CDECL int msvcrt_read(int fd, void* buffer, unsigned count) {
    const ssize_t r = read(fd, buffer, count);
    if (r < 0) keepErrno();
    return int(r);
}

using InitRoutine = void (*)();
PE_CDECL void msvcrt_initterm(InitRoutine* begin, InitRoutine* end) {
    for (; begin < end; ++begin)
        if (*begin) (*begin)();
}

std::recursive_mutex g_locks[64];
PE_CDECL void msvcrt_lock(int n) { g_locks[unsigned(n) % 64].lock(); }
PE_CDECL void msvcrt_unlock(int n) { g_locks[unsigned(n) % 64].unlock(); }

PE_CDECL double msvcrt_hypot(double x, double y) { return std::hypot(x, y); }
PE_CDECL double msvcrt_log10(double x) { errno = 0; double r = std::log10(x); if (errno) keepErrno(); return r; }
PE_CDECL int msvcrt_atoi(const char* s) { return std::atoi(s); }
// Character classes of the "C" locale (the only one the images run in).
PE_CDECL int msvcrt_isspace(int c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 ? 8 : 0; }
PE_CDECL int msvcrt_isxdigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? 0x80 : 0;
}
PE_CDECL int msvcrt_tolower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Blocks the images hold from the heap functions below (heapBlocksInUse).
std::atomic<int64_t> g_heapBlocks{0};

PE_CDECL void* msvcrt_malloc(size_t n) {
    void* p = std::malloc(n);
    if (p) ++g_heapBlocks; else t_errno = ENOMEM;
    return p;
}
PE_CDECL void* msvcrt_calloc(size_t n, size_t size) {
    void* p = std::calloc(n, size);
    if (p) ++g_heapBlocks; else t_errno = ENOMEM;
    return p;
}
PE_CDECL void* msvcrt_realloc(void* p, size_t n) {
    void* q = std::realloc(p, n);
    if (!p && q) ++g_heapBlocks;      // a new block
    else if (p && !q && n == 0) --g_heapBlocks;  // the block freed
    else if (!q && n) t_errno = ENOMEM;
    return q;
}
PE_CDECL void msvcrt_free(void* p) {
    if (p) --g_heapBlocks;
    std::free(p);
}

PE_CDECL const void* msvcrt_memchr(const void* s, int c, size_t n) { return std::memchr(s, c, n); }
PE_CDECL int msvcrt_memcmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
PE_CDECL void* msvcrt_memcpy(void* d, const void* s, size_t n) { return std::memcpy(d, s, n); }
PE_CDECL void* msvcrt_memmove(void* d, const void* s, size_t n) { return std::memmove(d, s, n); }
PE_CDECL void* msvcrt_memset(void* d, int c, size_t n) { return std::memset(d, c, n); }
PE_CDECL const char* msvcrt_strchr(const char* s, int c) { return std::strchr(s, c); }
PE_CDECL int msvcrt_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
PE_CDECL size_t msvcrt_strlen(const char* s) { return std::strlen(s); }
PE_CDECL char* msvcrt_strncpy(char* d, const char* s, size_t n) { return std::strncpy(d, s, n); }
PE_CDECL int msvcrt_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
PE_CDECL const char* msvcrt_strerror(int n) { return std::strerror(n); }
PE_CDECL size_t msvcrt_wcslen(const char16_t* s) { size_t n = 0; while (s[n]) ++n; return n; }

// msvcrt's time() is the 32-bit one; it reads the system clock or the test's.
std::atomic<TimeSource> g_timeSource{nullptr};
PE_CDECL int32_t msvcrt_time(int32_t* out) {
    const TimeSource source = g_timeSource.load(std::memory_order_relaxed);
    const int32_t now = static_cast<int32_t>(source ? source() : std::time(nullptr));
    if (out) *out = now;
    return now;
}

// ---- streams: the three standard ones only
PE_CDECL int msvcrt_fputc(int c, void* file) {
    FILE* f = streamOf(file);
    if (!f) { t_errno = EINVAL; return EOF; }
    return std::fputc(c, f);
}
PE_CDECL int msvcrt_fputs(const char* s, void* file) {
    FILE* f = streamOf(file);
    if (!f) { t_errno = EINVAL; return EOF; }
    return std::fputs(s, f);
}
PE_CDECL size_t msvcrt_fwrite(const void* p, size_t size, size_t count, void* file) {
    FILE* f = streamOf(file);
    if (!f) { t_errno = EINVAL; return 0; }
    return std::fwrite(p, size, count, f);
}
PE_CDECL int msvcrt_fflush(void* file) {
    if (!file) return std::fflush(nullptr);
    FILE* f = streamOf(file);
    if (!f) { t_errno = EINVAL; return EOF; }
    return std::fflush(f);
}

PE_CDECL const char* msvcrt_getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

// A 32-bit Windows va_list is a plain pointer to the arguments, as here.
PE_CDECL int msvcrt_vfprintf(void* file, const char* format, va_list args) {
    FILE* f = streamOf(file);
    if (!f) { t_errno = EINVAL; return -1; }
    return std::vfprintf(f, format, args);
}

// ---- the C locale, in msvcrt's record layout
struct WindowsLconv {
    const char* decimalPoint;
    const char* thousandsSep;
    const char* grouping;
    const char* intCurrSymbol;
    const char* currencySymbol;
    const char* monDecimalPoint;
    const char* monThousandsSep;
    const char* monGrouping;
    const char* positiveSign;
    const char* negativeSign;
    char intFracDigits, fracDigits, pCsPrecedes, pSepBySpace, nCsPrecedes, nSepBySpace, pSignPosn, nSignPosn;
};
const WindowsLconv kCLocale = {".", "", "", "", "", "", "", "", "", "", 127, 127, 127, 127, 127, 127, 127, 127};
PE_CDECL const WindowsLconv* msvcrt_localeconv() { return &kCLocale; }
// Only the "C" locale exists; asking for it (or querying) answers "C".
PE_CDECL const char* msvcrt_setlocale(int, const char* name) {
    if (name == nullptr || name[0] == 0 || std::strcmp(name, "C") == 0) return "C";
    return nullptr;
}

#define STAND_IN(name, f) {name, reinterpret_cast<const void*>(&f)}
const StandIn kMsvcrt[] = {
    STAND_IN("__mb_cur_max", g_mbCurMax),
    STAND_IN("__setusermatherr", msvcrt_setusermatherr),
    STAND_IN("_amsg_exit", msvcrt_amsg_exit),
    STAND_IN("_close", msvcrt_close),
    STAND_IN("_errno", msvcrt_errno),
    STAND_IN("_hypot", msvcrt_hypot),
    STAND_IN("_initterm", msvcrt_initterm),
    STAND_IN("_iob", g_iob),
    STAND_IN("_lock", msvcrt_lock),
    STAND_IN("_read", msvcrt_read),
    STAND_IN("_unlock", msvcrt_unlock),
    STAND_IN("abort", msvcrt_abort),
    STAND_IN("atoi", msvcrt_atoi),
    STAND_IN("calloc", msvcrt_calloc),
    STAND_IN("fflush", msvcrt_fflush),
    STAND_IN("fputc", msvcrt_fputc),
    STAND_IN("fputs", msvcrt_fputs),
    STAND_IN("free", msvcrt_free),
    STAND_IN("fwrite", msvcrt_fwrite),
    STAND_IN("getenv", msvcrt_getenv),
    STAND_IN("isspace", msvcrt_isspace),
    STAND_IN("isxdigit", msvcrt_isxdigit),
    STAND_IN("localeconv", msvcrt_localeconv),
    STAND_IN("log10", msvcrt_log10),
    STAND_IN("malloc", msvcrt_malloc),
    STAND_IN("memchr", msvcrt_memchr),
    STAND_IN("memcmp", msvcrt_memcmp),
    STAND_IN("memcpy", msvcrt_memcpy),
    STAND_IN("memmove", msvcrt_memmove),
    STAND_IN("memset", msvcrt_memset),
    STAND_IN("realloc", msvcrt_realloc),
    STAND_IN("setlocale", msvcrt_setlocale),
    STAND_IN("strchr", msvcrt_strchr),
    STAND_IN("strcmp", msvcrt_strcmp),
    STAND_IN("strerror", msvcrt_strerror),
    STAND_IN("strlen", msvcrt_strlen),
    STAND_IN("strncmp", msvcrt_strncmp),
    STAND_IN("strncpy", msvcrt_strncpy),
    STAND_IN("time", msvcrt_time),
    STAND_IN("tolower", msvcrt_tolower),
    STAND_IN("vfprintf", msvcrt_vfprintf),
    STAND_IN("wcslen", msvcrt_wcslen),
};
#undef STAND_IN

}  // namespace

void setTimeSource(TimeSource source) { g_timeSource.store(source, std::memory_order_relaxed); }

int64_t heapBlocksInUse() { return g_heapBlocks.load(std::memory_order_relaxed); }

const StandIn* detail::msvcrtStandIns(uint32_t* count) {
    *count = sizeof kMsvcrt / sizeof kMsvcrt[0];
    return kMsvcrt;
}

}  // namespace pe
