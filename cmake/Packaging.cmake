# Installation layout and the Debian package.
#   bin/                    vaqdif, dftodif, vaq-install (wrapper)
#   libexec/vaqdif/install  the installer itself: never on PATH, so it cannot
#                           shadow the system's install(1)
#   share/man/man1/         man pages
#   share/vaqdif/examples/  sample data files
include(GNUInstallDirs)

foreach(program vaqdif dftodif)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

foreach(page vaqdif dftodif vaq-install)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vaqdif/examples
        FILES_MATCHING PATTERN "*.DF")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vaqdif)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Translator of VAQ data files to DIF spreadsheet files, and installer")
set(CPACK_PACKAGE_CONTACT "vaqdif maintainers <vaqdif@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Runtime libraries (ncursesw, ALSA, libstdc++) are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
