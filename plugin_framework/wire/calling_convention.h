#pragma once
// The COM calling convention of the host's interfaces: on 32-bit Windows the
// callee removes the arguments (__stdcall); elsewhere the platform default.
#if defined(_WIN32) && !defined(_WIN64)
#define MP_STDCALL __stdcall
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
