# The XLSX writer: SpreadsheetML parts in a ZIP container of our own, deflated
# through the Deflater interface (no zlib needed: the web module brings its
# own). vaq_zlib_deflater is the native build's deflate.
add_library(vaq_xlsx xlsx_writer.cpp xlsx_parallel.cpp xlsx_parts.cpp zip_writer.cpp zip_crc.cpp)
target_link_libraries(vaq_xlsx PUBLIC vaq_engine vaq_text vaq_staged_output PRIVATE vaq_numbers vaq_errors)

find_package(ZLIB REQUIRED)
add_library(vaq_zlib_deflater zlib_deflater.cpp)
target_link_libraries(vaq_zlib_deflater PUBLIC vaq_xlsx PRIVATE ZLIB::ZLIB vaq_errors Threads::Threads)
target_link_libraries(vaq_xlsx PUBLIC Threads::Threads)
