// A test-only Windows DLL whose entry point refuses the process attach.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason != DLL_PROCESS_ATTACH; }
extern "C" __declspec(dllexport) int refusing_nothing() { return 0; }
