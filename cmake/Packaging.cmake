# SPDX-License-Identifier: MIT
# Installation layout and the Debian package.
#   bin/                    vaqdif, dftodif, vaq-install (wrapper)
#   libexec/vaqdif/install  the installer itself: never on PATH, so it cannot
#                           shadow the system's install(1)
#   share/man/man1/         man pages, compressed
#   share/vaqdif/examples/  sample data files
#   share/doc/vaqdif/       README, spreadsheet notes, copyright, changelog
#   share/bash-completion/completions/dftodif
include(GNUInstallDirs)

set(VAQ_MAINTAINER "vaqdif authors <vaqdif@example.org>")
set(VAQ_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vaqdif)

foreach(program vaqdif dftodif)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Man pages carry the project's version and the folders of the installation
# (its data folder: /usr/share for the package, /usr/local/share for a
# default cmake --install), and are installed compressed (gzip -9n: no time
# stamp or name in the header, so the package is reproducible). The pages of
# the build tree name the configured prefix; the installed ones are made
# again at install time for the prefix installed to.
find_program(VAQ_GZIP gzip REQUIRED)
set(VAQ_COMPRESSED_DOCS "")
foreach(page vaqdif dftodif vaq-install)
  set(VERSION ${PROJECT_VERSION})
  set(VAQ_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${VAQ_GZIP} -9nf -k ${PROJECT_BINARY_DIR}/man/${page}.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the man page ${page}(1)"
    VERBATIM)
  list(APPEND VAQ_COMPRESSED_DOCS ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  set(installed_page ${PROJECT_BINARY_DIR}/man-installed/${page}.1)
  install(CODE "
    set(VERSION \"${PROJECT_VERSION}\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
      set(VAQ_DATA_DIR \"${CMAKE_INSTALL_DATADIR}\")
    else()
      set(VAQ_DATA_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    endif()
    configure_file(\"${PROJECT_SOURCE_DIR}/docs/man/${page}.1\" \"${installed_page}\" @ONLY)
    execute_process(COMMAND \"${VAQ_GZIP}\" -9nf \"${installed_page}\" COMMAND_ERROR_IS_FATAL ANY)")
  install(FILES ${installed_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# CHANGELOG.md becomes the package's changelog in Debian's form; its newest
# entry must be this version.
set(VAQ_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog)
add_custom_command(
  OUTPUT ${VAQ_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${VAQ_CHANGELOG}
          -DPACKAGE=vaqdif -DMAINTAINER=${VAQ_MAINTAINER} -DEXPECT_VERSION=${PROJECT_VERSION}
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMAND ${VAQ_GZIP} -9nf ${VAQ_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Writing the package changelog from CHANGELOG.md"
  VERBATIM)
list(APPEND VAQ_COMPRESSED_DOCS ${VAQ_CHANGELOG}.gz)
add_custom_target(vaq_docs ALL DEPENDS ${VAQ_COMPRESSED_DOCS})

install(FILES ${VAQ_CHANGELOG}.gz DESTINATION ${VAQ_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${VAQ_DOCDIR})
# The README's links lead to files of the source tree; installed, the
# spreadsheet notes lie beside it.
file(READ ${PROJECT_SOURCE_DIR}/README.md vaq_readme)
string(REPLACE "](docs/spreadsheets.md)" "](spreadsheets.md)" vaq_readme "${vaq_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/README.md "${vaq_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/doc/README.md ${PROJECT_SOURCE_DIR}/docs/spreadsheets.md
        DESTINATION ${VAQ_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/completion/dftodif.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dftodif)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vaqdif/examples
        FILES_MATCHING PATTERN "*.DF")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vaqdif)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vaqdif authors")
set(CPACK_PACKAGE_CONTACT "${VAQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VAQ_MAINTAINER}")
# The summary line, then the extended description; a line that begins with a
# blank is shown as it is (the list). CPACK_PACKAGE_DESCRIPTION_SUMMARY stays
# unset: CPack would put it above the description of every package built here.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "translator of VAQ data files into spreadsheet files
The VAQ programs for the IBM PC save their measurements in .DF data files,
64-byte records with numbers in an old 4-byte binary real format. This
package reads them:
 * vaqdif, a full-screen program for an 80 x 25 terminal, lists the data
   files of the current directory and translates the chosen one into a
   spreadsheet file in the Data Interchange Format (DIF);
 * dftodif does the same for batches on the command line, and also writes
   CSV and XLSX files, which today's spreadsheet programs read without loss;
 * vaq-install asks the six questions of the original program disk and
   keeps the answers in INSTALL.INS.
Sample data files are in /usr/share/vaqdif/examples.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Runtime libraries (ncursesw, ALSA, libstdc++) are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped binaries. lintian still notes (info, not a warning) the .comment
# section with the compiler's name that strip leaves in; it costs a few bytes.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(${PROJECT_SOURCE_DIR}/python/packaging.cmake)  # python3-vaqdf
include(CPack)
