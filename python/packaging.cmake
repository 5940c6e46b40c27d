# The Debian package python3-vaqdf, beside vaqdif (included by
# cmake/Packaging.cmake before CPack). Everything not installed as the
# component "python" stays in vaqdif; vaqdif does not need Python.
if(NOT TARGET _vaqdf)
  return()
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME vaqdif)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vaqdf)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one Python version (its file name says which).
math(EXPR vaqdf_next_minor "${VAQDF_PYTHON_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= 3.${VAQDF_PYTHON_MINOR}~), python3 (<< 3.${vaqdf_next_minor}), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pandas")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "VAQ data files straight into pandas
The VAQ programs for the IBM PC save their measurements in .DF data files.
The Python module vaqdf reads them with the engine of vaqdif:
 * read_df gives a pandas DataFrame (numbers as float64, exactly as
   stored; layer names and markers as categoricals) and the file's
   metadata, whole or some columns and rows, from a path, bytes or a
   binary file object;
 * read_metadata, read_in_chunks (constant memory) and read_many
   (parallel threads) serve large files and many files;
 * translate writes the DIF, CSV and XLSX files of dftodif.")
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${VAQ_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-vaqdf COMPONENT python)
# Maintainer scripts as Debian's Python packages have them: the modules are
# byte-compiled when installed, and their __pycache__ goes with them.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/python/debian/postinst;${PROJECT_SOURCE_DIR}/python/debian/prerm;${PROJECT_SOURCE_DIR}/python/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
