// Calling conventions and export markers of the opcode interface.
//
// The host calls a module's current process entry as a member function: on
// 32-bit x86 that is `thiscall` (object in ECX, callee pops the two ints), on
// Windows and on Linux alike, so that one 32-bit host drives both builds;
// everywhere else it is a plain function that takes the object as its first
// argument. Every other entry (dispatch, event, host callback, the two
// exports) uses the plain C convention.
#pragma once

#if defined(__i386__) || defined(_M_IX86)
#define SE_PROCESS_CALL __attribute__((thiscall))
#else
#define SE_PROCESS_CALL
#endif

// The two library exports. On Windows the .def file names them and nothing
// else is exported; elsewhere the build hides every symbol by default, so
// these two are marked visible.
#if defined(_WIN32)
#define SE_EXPORT extern "C"
#else
#define SE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
