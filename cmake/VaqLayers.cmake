# SPDX-License-Identifier: MIT
# vaq_forbid_links(TARGET lib...): the configuration fails when TARGET links
# any of the listed libraries, directly or through another library. Checked
# once every target is defined, so it holds however the folders grow.
function(vaq_collect_links target out)
  set(seen ${${out}})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(deps ${target} ${property})
    if(NOT deps)
      continue()
    endif()
    foreach(dep ${deps})
      if(TARGET ${dep} AND NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        vaq_collect_links(${dep} seen)
      endif()
    endforeach()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vaq_check_links target)
  set(links "")
  vaq_collect_links(${target} links)
  foreach(forbidden ${ARGN})
    if(forbidden IN_LIST links)
      message(FATAL_ERROR "${target} must not link ${forbidden} (it does, through: ${links})")
    endif()
  endforeach()
endfunction()

function(vaq_forbid_links target)
  # A deferred call reads its arguments' variables when it runs: name them now.
  string(JOIN " " forbidden ${ARGN})
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL vaq_check_links ${target} ${forbidden})")
endfunction()
