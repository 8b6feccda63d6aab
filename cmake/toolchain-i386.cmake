# Linux 32-bit x86 with Debian's multilib compilers. Where the kernel runs
# IA-32 programs (an x86-64 kernel with IA-32 emulation, the usual case) the
# tests run directly on the processor; elsewhere under qemu-i386 user
# emulation. The configure step decides by building and running a small
# -m32 program that also does what the PE loader needs of the system (a
# local descriptor table entry loaded into %fs, host/pe/thread_block.h);
# QSM_I386_RUNS_NATIVELY holds the answer.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Decided once per build tree (the answer is cached).
if(NOT DEFINED QSM_I386_RUNS_NATIVELY AND NOT CMAKE_IN_TRY_COMPILE)
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/ia32_probe)
  file(MAKE_DIRECTORY ${probe_dir})
  execute_process(
    COMMAND gcc -m32 -O2 -o ${probe_dir}/ia32_probe ${CMAKE_CURRENT_LIST_DIR}/ia32_probe.c
    RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  set(runs OFF)
  if(built EQUAL 0)
    execute_process(COMMAND ${probe_dir}/ia32_probe RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET TIMEOUT 20)
    if(ran EQUAL 0)
      set(runs ON)
    endif()
  endif()
  set(QSM_I386_RUNS_NATIVELY ${runs} CACHE BOOL
    "The kernel runs this configuration's 32-bit programs (tests run without qemu-i386)")
  if(runs)
    message(STATUS "i386: 32-bit programs run natively; tests run on the processor")
  else()
    message(STATUS "i386: 32-bit programs do not run here; tests run under qemu-i386")
  endif()
endif()
if(NOT QSM_I386_RUNS_NATIVELY)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /)
endif()
