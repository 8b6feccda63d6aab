# qsm_headers(<target> [FOLDERS <folder>...] [USES <target>...])
#
# Layering enforced by the build: <target>, and every target that links it,
# includes the headers of FOLDERS (paths from the source root; headers are
# named from there, "spectral/core/fft.h") and of the targets it USES (a
# header-only dependency: no objects are linked), and nothing else of the
# tree. Each target's folders are linked into an include root of its own in
# the build tree, so a header of a folder no dependency exposes is not found.
# Targets that link each other pass their folders on as usual
# (target_link_libraries).
function(qsm_headers target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;USES" ${ARGN})
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  if(ARG_FOLDERS)
    set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
    foreach(folder ${ARG_FOLDERS})
      if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
        message(FATAL_ERROR "qsm_headers(${target}): no folder ${folder}")
      endif()
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
  endif()
  foreach(used ${ARG_USES})
    target_include_directories(${target} ${scope} $<TARGET_PROPERTY:${used},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()
