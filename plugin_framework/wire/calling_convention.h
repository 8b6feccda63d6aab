#pragma once
// The COM calling convention of the host's interfaces: on 32-bit x86 the
// callee removes the arguments (stdcall), on Windows and on Linux alike, so
// that one 32-bit host drives both the Linux library and the Windows DLL;
// elsewhere the platform default.
#if defined(__i386__) || defined(_M_IX86)
#define MP_STDCALL __attribute__((stdcall))
#else
#define MP_STDCALL
#endif

// Marks the library's exported entry points. Windows exports come from the
// .def file; elsewhere the library is built with hidden visibility.
#if defined(_WIN32)
#define MP_EXPORT
#else
#define MP_EXPORT __attribute__((visibility("default")))
#endif
