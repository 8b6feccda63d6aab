// A test-only Windows DLL for the PE loader's tests, built by the mingw-w64
// compiler with the deliverables' flags. Its exports exercise what a loader
// must get right: stdcall and cdecl exports, relocated pointers, a TLS
// callback, the entry point's attach and detach (and the stack they are
// entered on), thread-local data, floating point, and a C++ exception thrown
// and caught inside the DLL.
#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {
int g_attaches = 0;
int g_tlsAttaches = 0;
// Where the reason argument lay relative to a 16-byte boundary at the
// attach: it moves with the stack the loader calls the entry point and the
// TLS callback on.
int g_attachPhase = 0;
int g_tlsAttachPhase = 0;
int phaseOf(const void* argument) { return int(reinterpret_cast<uintptr_t>(argument) & 15); }
void (*g_log)(int) = nullptr;
const char* const kWords[] = {"alpha", "beta", "gamma"};  // pointers the relocations must move
thread_local int t_counter = 40;

void NTAPI tlsCallback(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++g_tlsAttaches;
        g_tlsAttachPhase = phaseOf(&reason);
    }
    if (reason == DLL_PROCESS_DETACH && g_log) g_log(2);
}
}  // namespace

extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK g_probeTlsCallback = tlsCallback;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++g_attaches;
        g_attachPhase = phaseOf(&reason);
    }
    if (reason == DLL_PROCESS_DETACH && g_log) g_log(1);
    return TRUE;
}

extern "C" __declspec(dllexport) int __stdcall probe_add(int a, int b) { return a + b; }
extern "C" __declspec(dllexport) int probe_attaches() { return g_attaches * 10 + g_tlsAttaches; }
// The entry point's phase (as DllMain, which the runtime's entry calls, read
// it) in the low 4 bits, the TLS callback's in the next 4.
extern "C" __declspec(dllexport) int probe_attach_phases() { return g_attachPhase | g_tlsAttachPhase << 4; }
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

// The module handle found from the address of one of the DLL's own functions.
extern "C" __declspec(dllexport) void* probe_own_module() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&probe_own_module), &module))
        return nullptr;
    return module;
}

// A window class's life in digits: registered, registered again, a window
// created, unregistered, unregistered again (1 each for success).
extern "C" __declspec(dllexport) int probe_window_class() {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = static_cast<HINSTANCE>(probe_own_module());
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    c.lpszClassName = L"ProbeClass";
    const int first = RegisterClassExW(&c) != 0;
    const int second = RegisterClassExW(&c) != 0;
    HWND w = CreateWindowExW(0, L"ProbeClass", nullptr, WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, c.hInstance, nullptr);
    const int created = w != nullptr;
    if (w) DestroyWindow(w);
    const int gone = UnregisterClassW(L"ProbeClass", c.hInstance) != 0;
    const int goneAgain = UnregisterClassW(L"ProbeClass", c.hInstance) != 0;
    return first * 10000 + second * 1000 + created * 100 + gone * 10 + goneAgain;
}

// Call frames (host/pe/call_frames.h). Where the caller's stack pointer lay
// relative to a 16-byte boundary at the call ("phase"), read by functions
// written in assembly so that nothing moves the stack before the reading,
// each with its own unwind entry as a compiled function has:
//   probe_phase_stdcall(a, b): low word the phase, high word a + b; removes its arguments
//   probe_phase_cdecl(a, b):   the same, leaves its arguments
//   probe_phase_this(a):       thiscall: low word the phase, high word ECX + a; removes a
// returned in EDX:EAX.
asm(R"(
    .text
    .globl _probe_phase_stdcall@8
    .def _probe_phase_stdcall@8; .scl 2; .type 32; .endef
_probe_phase_stdcall@8:
    .cfi_startproc
    leal 4(%esp), %eax
    andl $15, %eax
    movl 4(%esp), %edx
    addl 8(%esp), %edx
    ret $8
    .cfi_endproc

    .globl _probe_phase_cdecl
    .def _probe_phase_cdecl; .scl 2; .type 32; .endef
_probe_phase_cdecl:
    .cfi_startproc
    leal 4(%esp), %eax
    andl $15, %eax
    movl 4(%esp), %edx
    addl 8(%esp), %edx
    ret
    .cfi_endproc

    .globl _probe_phase_this
    .def _probe_phase_this; .scl 2; .type 32; .endef
_probe_phase_this:
    .cfi_startproc
    leal 4(%esp), %eax
    andl $15, %eax
    movl %ecx, %edx
    addl 4(%esp), %edx
    ret $4
    .cfi_endproc

    .section .drectve
    .ascii " -export:probe_phase_stdcall@8 -export:probe_phase_cdecl"
    .text
)");
extern "C" unsigned long long __stdcall probe_phase_stdcall(int a, int b);
extern "C" unsigned long long probe_phase_cdecl(int a, int b);
extern "C" void probe_phase_this();

// A table of functions in read-only data, as an interface's method table is.
extern "C" const void* const kPhaseTable[] = {reinterpret_cast<const void*>(&probe_phase_stdcall),
                                              reinterpret_cast<const void*>(&probe_phase_cdecl),
                                              reinterpret_cast<const void*>(&probe_phase_this)};
extern "C" __declspec(dllexport) const void* const* probe_phase_table() { return kPhaseTable; }

// An object with two interfaces; the second one's methods are reached
// through the compiler's this-adjusting stubs. Each reports the phase from
// the address of its first argument.
struct PhaseFirst {
    virtual int __stdcall first(int a) = 0;
};
struct PhaseSecond {
    virtual int __stdcall second(int a) = 0;
    virtual int __stdcall throwing(int a) = 0;
};
struct PhaseObject : PhaseFirst, PhaseSecond {
    int __stdcall first(int a) override { return int(reinterpret_cast<uintptr_t>(&a) & 15) + 16 * a; }
    int __stdcall second(int a) override { return int(reinterpret_cast<uintptr_t>(&a) & 15) + 16 * a; }
    int __stdcall throwing(int a) override {
        if (a) throw std::runtime_error("through a table");
        return 0;
    }
};
PhaseObject g_phaseObject;
PhaseSecond* volatile g_phaseSecond = &g_phaseObject;

extern "C" __declspec(dllexport) PhaseSecond* probe_phase_object() { return &g_phaseObject; }
// A throw out of a method reached from inside the DLL through its method
// table, caught here (-1).
extern "C" __declspec(dllexport) int probe_inner_throw() {
    try {
        return g_phaseSecond->throwing(1);
    } catch (const std::runtime_error&) {
        return -1;
    }
}
