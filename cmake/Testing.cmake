# qsm_add_gtest(<name> [WIN32_DLLS] SOURCES ... [LINK ...] [LIBS <deliverable or plugin target>...])
#
# A GoogleTest program registered with CTest: one CTest test per case, or,
# where the tests run under an emulator (the i386 preset on a machine whose
# kernel does not run 32-bit programs, qemu-i386), one per program, since every
# process start there costs about a third of a second. Each target named in
# LIBS is built first and the program finds it with
# standin::builtLibrary("<name>") (qsm_use_built_libraries), so the tests load
# exactly the library this configuration built.
#
# WIN32_DLLS: in the 32-bit Linux configuration the program runs a second
# time as "win32.<case>", with QSM_WIN32_DLL_DIR naming the folder of the
# Windows DLLs (default dist/win32): the stand-in host then loads each
# library's Windows build there through its PE loader (host/pe/). Those runs
# need the test Win32Dlls.Present (the DLL check of that folder) first.
set(QSM_WIN32_DLL_DIR "${CMAKE_SOURCE_DIR}/dist/win32" CACHE PATH "Windows DLLs the 32-bit suites run as well")

# QSM_QEMU_I386: qemu-i386, for the 32-bit runs that need an emulated
# processor (one without SSE2, or without AVX:
# `${QSM_QEMU_I386} -cpu <model> $<TARGET_FILE:program>`); a test command that
# names a program target runs it natively or under the configuration's
# emulator, whichever the toolchain chose.
set(QSM_QEMU_I386 qemu-i386 -L /)
function(qsm_add_gtest name)
  cmake_parse_arguments(ARG "WIN32_DLLS" "" "SOURCES;LINK;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LINK})
  if(ARG_LIBS)
    qsm_use_built_libraries(${name} ${ARG_LIBS})
  endif()
  set(win32_runs OFF)
  if(ARG_WIN32_DLLS AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32)
    set(win32_runs ON)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
    if(win32_runs)
      add_test(NAME win32.${name} COMMAND ${name})
      set_tests_properties(win32.${name} PROPERTIES TIMEOUT 1800
        ENVIRONMENT "QSM_WIN32_DLL_DIR=${QSM_WIN32_DLL_DIR}" FIXTURES_REQUIRED win32_dlls)
    endif()
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
  if(win32_runs)
    gtest_discover_tests(${name} TEST_PREFIX "win32." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 600 ENVIRONMENT "QSM_WIN32_DLL_DIR=${QSM_WIN32_DLL_DIR}"
                 FIXTURES_REQUIRED win32_dlls)
  endif()
endfunction()

# qsm_add_misaligned_win32_runs(<program>)
#
# In the 32-bit Linux configuration, the program's runs on the Windows DLLs
# once more for each stack misalignment a Windows host may call with (4, 8
# and 12 bytes past a 16-byte boundary; host/pe/call_frames.h): every call of
# the stand-in host into a DLL is made so. "win32.misaligned<N>.<program>"
# runs on this processor (the FFT's AVX path where it has AVX),
# "win32.sse2.misaligned<N>.<program>" on an emulated Core Duo (its SSE2 path).
function(qsm_add_misaligned_win32_runs name)
  if(NOT (TARGET pe_loader AND CMAKE_SIZEOF_VOID_P EQUAL 4))
    return()
  endif()
  foreach(bytes 4 8 12)
    set(environment "QSM_WIN32_DLL_DIR=${QSM_WIN32_DLL_DIR};QSM_WIN32_CALL_MISALIGNMENT=${bytes}")
    add_test(NAME win32.misaligned${bytes}.${name} COMMAND ${name})
    add_test(NAME win32.sse2.misaligned${bytes}.${name}
      COMMAND ${QSM_QEMU_I386} -cpu coreduo $<TARGET_FILE:${name}>)
    set_tests_properties(win32.misaligned${bytes}.${name} win32.sse2.misaligned${bytes}.${name} PROPERTIES
      TIMEOUT 1800 ENVIRONMENT "${environment}" FIXTURES_REQUIRED win32_dlls)
  endforeach()
endfunction()
