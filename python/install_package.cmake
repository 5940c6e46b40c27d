# Installs the package vaqdf (run by cmake --install and cpack; see
# CMakeLists.txt). In: VAQDF_MODULE (the built module), VAQDF_SOURCES (its
# Python files), VAQDF_DIST_DIR (its vaqdf-X.dist-info folder), VAQDF_DIR
# (a folder relative to the prefix, or empty), VAQDF_PYTHON_VERSION (3.X),
# VAQDF_STRIP (the strip program).
if(VAQDF_DIR STREQUAL "")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(VAQDF_DIR lib/python3/dist-packages)
  else()
    set(VAQDF_DIR lib/python${VAQDF_PYTHON_VERSION}/dist-packages)
  endif()
endif()
set(destination "${CMAKE_INSTALL_PREFIX}/${VAQDF_DIR}/vaqdf")
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES ${VAQDF_SOURCES})
file(INSTALL DESTINATION "${destination}" TYPE MODULE FILES "${VAQDF_MODULE}")
get_filename_component(dist_parent "${destination}" DIRECTORY)
file(INSTALL DESTINATION "${dist_parent}" TYPE DIRECTORY FILES "${VAQDF_DIST_DIR}")
# Stripped as Debian strips shared objects, when the install strips
# (cmake --install --strip, cpack with CPACK_STRIP_FILES).
if(CMAKE_INSTALL_DO_STRIP AND VAQDF_STRIP)
  get_filename_component(module_name "${VAQDF_MODULE}" NAME)
  set(installed "$ENV{DESTDIR}${destination}/${module_name}")
  execute_process(COMMAND "${VAQDF_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${installed}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed on ${installed}")
  endif()
endif()
