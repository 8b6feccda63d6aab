// Host-contract checks of the opcode-interface framework.
//
// SE_CHECK(expr) is active only in builds compiled with SE_FRAMEWORK_CHECKS=1
// (zelk7, hallow5 and the grist builds); elsewhere it compiles to nothing and
// does not evaluate its expression. A failed check is reported with the
// expression text, the source path and the line, and never ends the process:
//   - on Windows the report goes to the debugger (OutputDebugStringA);
//   - elsewhere the library looks up `qsm_classic_check_failed` in the host
//     process (the stand-in opcode host exports it, so tests see every failed
//     check) and prints to stderr when the host has no such function.
// Module code may use SE_CHECK for its own contract checks.
#pragma once

#ifndef SE_FRAMEWORK_CHECKS
#define SE_FRAMEWORK_CHECKS 0
#endif

void seReportCheckFailure(const char* expression, const char* file, int line);

#if SE_FRAMEWORK_CHECKS
#define SE_CHECK(expr) ((expr) ? (void)0 : seReportCheckFailure(#expr, __FILE__, __LINE__))
#else
#define SE_CHECK(expr) ((void)0)
#endif
