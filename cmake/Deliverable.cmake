# qsm_add_deliverable(<Name> FAMILY <factory|opcode> DEF <file.def>
#                     EXPORTS <name>... [SOURCES ...] [LINK ...])
#
# One plug-in library: a shared library named exactly <Name> (no "lib"
# prefix), exports given by a .def file on Windows and by default-visibility
# symbols elsewhere, copied into QSM_DIST_DIR after every build.
#
# Every call also adds the library to the one list of deliverables (global
# property QSM_DELIVERABLES; QSM_DELIVERABLE_FAMILY_<Name> and
# QSM_DELIVERABLE_EXPORTS_<Name> beside it), read by qsm_deliverables. From
# that list come the stand-in host's map of built libraries, the suites,
# benchmarks and fuzz targets that take every library of a family and,
# through qsm_write_deliverable_list, the Windows DLL check's expectations:
# EXPORTS is exactly what the DLL must export, FAMILY the interface the
# stand-in host loads it through.
function(qsm_add_deliverable name)
  cmake_parse_arguments(ARG "" "DEF;FAMILY" "SOURCES;LINK;EXPORTS" ${ARGN})
  if(NOT ARG_FAMILY MATCHES "^(factory|opcode)$" OR NOT ARG_EXPORTS)
    message(FATAL_ERROR "qsm_add_deliverable(${name}): FAMILY factory|opcode and EXPORTS are required")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".dll")
    target_sources(${name} PRIVATE ${ARG_DEF})
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
    qsm_win32_startup(${name})
  else()
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    # With clang's sanitizers (the fuzz configuration) the sanitizer runtime
    # comes with the program that loads the library, not with the library.
    if(NOT QSM_LIBFUZZER)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
  endif()
  if(QSM_DIST_DIR AND WIN32)
    # Users get stripped DLLs; the unstripped ones stay in the build tree.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QSM_DIST_DIR}
      COMMAND ${CMAKE_STRIP} --strip-all -o ${QSM_DIST_DIR}/$<TARGET_FILE_NAME:${name}> $<TARGET_FILE:${name}>
      VERBATIM)
  elseif(QSM_DIST_DIR)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QSM_DIST_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${name}> ${QSM_DIST_DIR}/
      VERBATIM)
  endif()
  set_property(GLOBAL APPEND PROPERTY QSM_DELIVERABLES ${name})
  set_property(GLOBAL PROPERTY QSM_DELIVERABLE_FAMILY_${name} ${ARG_FAMILY})
  set_property(GLOBAL PROPERTY QSM_DELIVERABLE_EXPORTS_${name} ${ARG_EXPORTS})
endfunction()

# qsm_deliverables(<out-var> [FAMILY factory|opcode])
#
# The declared deliverables, in their declaration order; with FAMILY only
# those loaded through that interface (the classic libraries: FAMILY opcode).
function(qsm_deliverables out)
  cmake_parse_arguments(ARG "" "FAMILY" "" ${ARGN})
  get_property(names GLOBAL PROPERTY QSM_DELIVERABLES)
  set(selected "")
  foreach(name ${names})
    get_property(family GLOBAL PROPERTY QSM_DELIVERABLE_FAMILY_${name})
    if(NOT ARG_FAMILY OR family STREQUAL ARG_FAMILY)
      list(APPEND selected ${name})
    endif()
  endforeach()
  set(${out} ${selected} PARENT_SCOPE)
endfunction()

# qsm_use_built_libraries(<target> <name>...)
#
# The one way a program finds what this configuration built: each named
# target (a deliverable, a test library or a program) is built before
# <target>, and <target> is compiled with the macro QSM_BUILT_LIBRARIES,
# "name=path;..." in the order given, which host/core/built_libraries.h reads
# (standin::builtLibrary("QuorinSpectralModules")). Once per target.
function(qsm_use_built_libraries target)
  set(map "")
  foreach(name ${ARGN})
    string(APPEND map "${name}=$<TARGET_FILE:${name}>\;")
    add_dependencies(${target} ${name})
  endforeach()
  target_compile_definitions(${target} PRIVATE "QSM_BUILT_LIBRARIES=\"${map}\"")
endfunction()

# qsm_write_deliverable_list()
#
# Writes ${CMAKE_BINARY_DIR}/deliverables.txt, one deliverable a line:
# "<Name> <family> <export>...". cmake/check-dlls.sh reads it; in the Windows
# configuration the check is also the CTest test Deliverables.DllExportsAndImports,
# beside Deliverables.DllStackCleanup (cmake/check-dll-conventions.sh).
function(qsm_write_deliverable_list)
  get_property(names GLOBAL PROPERTY QSM_DELIVERABLES)
  set(text "")
  foreach(name ${names})
    get_property(family GLOBAL PROPERTY QSM_DELIVERABLE_FAMILY_${name})
    get_property(exports GLOBAL PROPERTY QSM_DELIVERABLE_EXPORTS_${name})
    list(JOIN exports " " exports)
    string(APPEND text "${name} ${family} ${exports}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/deliverables.txt.new "${text}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/deliverables.txt.new ${CMAKE_BINARY_DIR}/deliverables.txt ONLY_IF_DIFFERENT)
  if(WIN32 AND QSM_DIST_DIR)
    add_test(NAME Deliverables.DllExportsAndImports
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-dlls.sh ${QSM_DIST_DIR} ${CMAKE_BINARY_DIR}/deliverables.txt)
    # The stack clean-up of exports, interface methods and process entries,
    # read from the unstripped DLLs of the build tree.
    set(unstripped)
    foreach(name ${names})
      list(APPEND unstripped $<TARGET_FILE:${name}>)
    endforeach()
    add_test(NAME Deliverables.DllStackCleanup
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-dll-conventions.sh ${unstripped})
  endif()
endfunction()
