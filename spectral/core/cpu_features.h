// What the processor and the operating system let this process run, read
// once from CPUID (and XGETBV, for the register state the system saves).
//
// Real-time contract: the answer is computed while the library loads; the
// accessor afterwards is one load, no lock, no system call.
#pragma once

// True when 256-bit AVX instructions may run: the processor has AVX and the
// operating system saves the YMM registers on a context switch.
bool cpuRunsAvx();
