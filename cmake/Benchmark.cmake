# qsm_add_bench(<name> SOURCES ... [LINK ...] [LIBS <built library>...])
#
# A benchmark program on Google Benchmark (bench/): linked with LINK, and
# finding each target named in LIBS with standin::builtLibrary("<name>")
# (qsm_use_built_libraries).
function(qsm_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LINK})
  if(ARG_LIBS)
    qsm_use_built_libraries(${name} ${ARG_LIBS})
  endif()
endfunction()
