// Calling conventions of the stand-in Windows functions a PE image calls.
// kernel32 functions are stdcall (the callee removes its arguments); the C
// runtime's are cdecl. Windows keeps the stack 4-byte aligned where this
// build's code assumes 16, so every stand-in realigns its stack on entry.
#pragma once

#include <cstdint>

#if !defined(__i386__)
#error "the PE loader runs 32-bit x86 images and builds only for 32-bit x86"
#endif

#define PE_WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define PE_CDECL __attribute__((cdecl, force_align_arg_pointer))

namespace pe {

// Windows page protections (PAGE_*).
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kPageExecute = 0x10;
constexpr uint32_t kPageExecuteRead = 0x20;
constexpr uint32_t kPageExecuteReadWrite = 0x40;

}  // namespace pe
