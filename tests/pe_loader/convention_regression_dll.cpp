// A test-only Windows DLL with the two faults the DLL convention check must
// find: an interface method implemented without stdcall, and a stdcall
// function that returns without removing its arguments.
#include <cstdint>

struct WrongUnknown {
    virtual int32_t queryInterface(const void* iid, void** out);  // thiscall, not stdcall
};
int32_t WrongUnknown::queryInterface(const void*, void**) { return 0; }

asm(".globl _wrong_cleanup@8\n_wrong_cleanup@8:\n\txorl %eax, %eax\n\tret\n");

extern "C" __declspec(dllexport) void* make_wrong() { return new WrongUnknown(); }
