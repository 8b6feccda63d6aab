# qsm_glob_object_library(<target> <glob>...)
#
# An object library of every source matching the globs; with no source yet it
# is an empty interface library, so that deliverables can always link it.
function(qsm_glob_object_library target)
  file(GLOB sources CONFIGURE_DEPENDS ${ARGN})
  if(sources)
    add_library(${target} OBJECT ${sources})
  else()
    add_library(${target} INTERFACE)
  endif()
endfunction()
