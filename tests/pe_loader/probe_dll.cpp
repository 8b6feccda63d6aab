// A test-only Windows DLL for the PE loader's tests, built by the mingw-w64
// compiler with the deliverables' flags. Its exports exercise what a loader
// must get right: stdcall and cdecl exports, relocated pointers, a TLS
// callback, the entry point's attach and detach, thread-local data, floating
// point, and a C++ exception thrown and caught inside the DLL.
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {
int g_attaches = 0;
int g_tlsAttaches = 0;
void (*g_log)(int) = nullptr;
const char* const kWords[] = {"alpha", "beta", "gamma"};  // pointers the relocations must move
thread_local int t_counter = 40;

void NTAPI tlsCallback(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) ++g_tlsAttaches;
    if (reason == DLL_PROCESS_DETACH && g_log) g_log(2);
}
}  // namespace

extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK g_probeTlsCallback = tlsCallback;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ++g_attaches;
    if (reason == DLL_PROCESS_DETACH && g_log) g_log(1);
    return TRUE;
}

extern "C" __declspec(dllexport) int __stdcall probe_add(int a, int b) { return a + b; }
extern "C" __declspec(dllexport) int probe_attaches() { return g_attaches * 10 + g_tlsAttaches; }
extern "C" __declspec(dllexport) void probe_set_log(void (*log)(int)) { g_log = log; }
extern "C" __declspec(dllexport) const char* probe_word(int i) { return i >= 0 && i < 3 ? kWords[i] : nullptr; }
extern "C" __declspec(dllexport) int probe_thread_counter() { return ++t_counter; }
extern "C" __declspec(dllexport) void probe_debug_text(const char* text) { OutputDebugStringA(text); }
extern "C" __declspec(dllexport) double __stdcall probe_scale(double x, float y) { return x * y + 0.5; }

// -1 when a thrown exception was caught inside, 0 when nothing was thrown.
extern "C" __declspec(dllexport) int probe_throw_catch(int doThrow) {
    try {
        if (doThrow) throw std::runtime_error("probe " + std::to_string(doThrow));
    } catch (const std::exception& e) {
        return std::strncmp(e.what(), "probe ", 6) == 0 ? -1 : -2;
    }
    return 0;
}
