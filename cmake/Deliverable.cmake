# qsm_add_deliverable(<Name> DEF <file.def> SOURCES ... OBJECTS ...)
#
# One plug-in library: a shared library named exactly <Name> (no "lib"
# prefix), exports given by a .def file on Windows and by default-visibility
# symbols elsewhere, copied into QSM_DIST_DIR after every build.
function(qsm_add_deliverable name)
  cmake_parse_arguments(ARG "" "DEF" "SOURCES;LINK" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".dll")
    target_sources(${name} PRIVATE ${ARG_DEF})
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
    qsm_win32_startup(${name})
  else()
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PRIVATE ${ARG_LINK})
  endif()
  if(QSM_DIST_DIR)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QSM_DIST_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${name}> ${QSM_DIST_DIR}/
      VERBATIM)
  endif()
endfunction()
