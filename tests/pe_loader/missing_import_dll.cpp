// A test-only Windows DLL that imports a kernel32 function the PE loader
// does not provide: its load must fail and name it.
#include <windows.h>

extern "C" __declspec(dllexport) int missing_import_beep() { return Beep(440, 10) ? 1 : 0; }
