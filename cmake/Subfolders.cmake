# qsm_add_subfolders()
#
# Adds every folder beside the calling CMakeLists.txt that has a
# CMakeLists.txt of its own, so that a new folder needs no line here.
function(qsm_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
