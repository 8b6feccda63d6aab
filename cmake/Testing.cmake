# qsm_add_gtest(<name> SOURCES ... [LINK ...] [LIBS <deliverable or plugin target>...])
#
# A GoogleTest program registered with CTest (one CTest test per case). Each
# target named in LIBS is built first and its path handed to the program as
# the macro QSM_LIB_<NAME> (NAME upper-cased, '-' turned into '_'), so the
# tests load exactly the library this configuration built. Under the i386
# preset CTest runs the program through qemu-i386.
function(qsm_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${ARG_LINK})
  foreach(lib ${ARG_LIBS})
    string(TOUPPER "${lib}" macro)
    string(REPLACE "-" "_" macro "${macro}")
    target_compile_definitions(${name} PRIVATE QSM_LIB_${macro}="$<TARGET_FILE:${lib}>")
    add_dependencies(${name} ${lib})
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
endfunction()
