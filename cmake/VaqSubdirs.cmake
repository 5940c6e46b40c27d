# SPDX-License-Identifier: MIT
# vaq_subdirectories(a b c): add each listed folder that has a CMakeLists.txt,
# so modules can arrive one by one without touching the parent file.
macro(vaq_subdirectories)
  foreach(sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endmacro()
