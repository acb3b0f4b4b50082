# ov_add_present_subdirs(dir...): adds each listed sub-folder that has a CMakeLists.txt.
function(ov_add_present_subdirs)
  foreach(d IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
