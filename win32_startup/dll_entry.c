// The entry point of the Windows DLLs, ahead of the toolchain runtime's
// DllMainCRTStartup: the libraries are built for SSE2 (and their load-time
// tables already run SSE2 code), so on a processor without it the DLL
// refuses the process attach (LoadLibrary fails cleanly) before any SSE2
// instruction runs. This file is compiled without SSE.
#include <cpuid.h>
#include <windows.h>

BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

static int g_runtimeStarted = 0;

static int processorHasSse2(void) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return (d & bit_SSE2) != 0;
}

BOOL WINAPI qsmDllEntry(HANDLE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!processorHasSse2()) {
            OutputDebugStringA("this library needs a processor with SSE2\n");
            return FALSE;
        }
        g_runtimeStarted = 1;
    }
    // After a refused attach Windows still sends the detach; the runtime
    // never started then.
    if (!g_runtimeStarted) return TRUE;
    const BOOL result = DllMainCRTStartup(instance, reason, reserved);
    if (reason == DLL_PROCESS_ATTACH && !result) g_runtimeStarted = 0;
    if (reason == DLL_PROCESS_DETACH) g_runtimeStarted = 0;
    return result;
}
