# The XLSX writer: a cell sink over libxlsxwriter (Debian: libxlsxwriter-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
add_library(vaq_xlsx xlsx_writer.cpp)
target_link_libraries(vaq_xlsx PUBLIC vaq_text PRIVATE PkgConfig::XLSXWRITER vaq_staged_output vaq_errors)
