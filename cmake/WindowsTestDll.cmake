# Test-only Windows DLLs for the 32-bit Linux configuration, whose PE loader
# (host/pe/) runs them: built by the mingw-w64 compiler with the flags of the
# win32 preset's deliverables and on the deliverables' own start-up code
# (win32_startup/).
#
# qsm_mingw_startfiles(<out-dir-var>)
#   The start-up objects (crtbegin.o, dll_entry.o), built once per build tree
#   by the target qsm_mingw_startfiles; sets <out-dir-var> to their folder.
#
# qsm_add_windows_test_dll(<Name> SOURCES <file>... [DEF <file.def>] [LIBS <lib>...]
#                          [DEFINES <NAME=value>...])
#   <Name>.dll in the current binary folder, made by the target <Name>_dll
#   (each source compiled on its own, with the DEFINES, through the compiler
#   launcher when one is set); the variable <Name>_DLL names the file.
#
# qsm_add_windows_probe_dll(<Name> PROBE <file.cpp> DEF <file.def>)
#   A test probe library's Windows build: the plug-in framework's sources and
#   the probe's own module source, linked with user32 as the spectral pack
#   is; <Name>_DLL names the file.
find_program(QSM_MINGW_CXX i686-w64-mingw32-g++-win32)
set(QSM_MINGW_CXX_FLAGS -std=c++17 -O2 -msse2 -mfpmath=sse -mstackrealign -ffp-contract=off -fvisibility=hidden
  -fno-keep-inline-dllexport -Wall -Wextra -Werror)

function(qsm_mingw_startfiles out)
  set(dir ${CMAKE_BINARY_DIR}/mingw_startfiles)
  if(NOT TARGET qsm_mingw_startfiles)
    set(startup ${CMAKE_SOURCE_DIR}/win32_startup)
    add_custom_command(OUTPUT ${dir}/crtbegin.o ${dir}/dll_entry.o
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${QSM_MINGW_CXX} -x c -O2 -Wall -Wextra -Werror -fno-asynchronous-unwind-tables -fno-exceptions
              -c ${startup}/crtbegin.c -o ${dir}/crtbegin.o
      COMMAND ${QSM_MINGW_CXX} -x c -O2 -Wall -Wextra -Werror -mno-sse -mno-sse2 -mfpmath=387
              -c ${startup}/dll_entry.c -o ${dir}/dll_entry.o
      DEPENDS ${startup}/crtbegin.c ${startup}/dll_entry.c VERBATIM)
    add_custom_target(qsm_mingw_startfiles DEPENDS ${dir}/crtbegin.o ${dir}/dll_entry.o)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

function(qsm_add_windows_test_dll name)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES;LIBS;DEFINES" ${ARGN})
  if(NOT QSM_MINGW_CXX)
    message(FATAL_ERROR "qsm_add_windows_test_dll(${name}): i686-w64-mingw32-g++-win32 not found")
  endif()
  qsm_mingw_startfiles(startfiles)
  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  if(NOT launcher)
    set(launcher $ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  list(TRANSFORM ARG_DEFINES PREPEND -D OUTPUT_VARIABLE defines)
  set(objects)
  foreach(source ${ARG_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_dll/${rel}.obj)
    get_filename_component(objectDir ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objectDir}
      COMMAND ${launcher} ${QSM_MINGW_CXX} ${QSM_MINGW_CXX_FLAGS} ${defines} -I${CMAKE_SOURCE_DIR} -MD -MF ${object}.d
              -c ${source} -o ${object}
      DEPENDS ${source} DEPFILE ${object}.d
      COMMENT "mingw-w64: ${rel}" VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(dll ${CMAKE_CURRENT_BINARY_DIR}/${name}.dll)
  add_custom_command(OUTPUT ${dll}
    COMMAND ${QSM_MINGW_CXX} -shared -static -static-libgcc -static-libstdc++ -Wl,--kill-at
            -Wl,--enable-stdcall-fixup -B${startfiles}/ -Wl,--entry=_qsmDllEntry@12 ${startfiles}/dll_entry.o
            -o ${dll} ${objects} ${ARG_DEF} ${ARG_LIBS}
    DEPENDS ${objects} ${ARG_DEF} qsm_mingw_startfiles
    COMMENT "mingw-w64: ${name}.dll" VERBATIM)
  add_custom_target(${name}_dll ALL DEPENDS ${dll})
  add_dependencies(${name}_dll qsm_mingw_startfiles)
  set(${name}_DLL ${dll} PARENT_SCOPE)
endfunction()

function(qsm_add_windows_probe_dll name)
  cmake_parse_arguments(ARG "" "PROBE;DEF" "" ${ARGN})
  file(GLOB framework_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin_framework/*/*.cpp)
  qsm_add_windows_test_dll(${name} SOURCES ${framework_sources} ${ARG_PROBE} DEF ${ARG_DEF} LIBS -luser32)
  set(${name}_DLL ${${name}_DLL} PARENT_SCOPE)
endfunction()
