// The workbook of a data file as libxlsxwriter writes it (the test oracle),
// for the benchmark to time against dftodif --xlsx.
//   libxlsxwriter_xlsx FILE.DF OUT.xlsx
#include <cstdio>
#include <exception>

#include "tests/translator/batch/libxlsxwriter_book.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: libxlsxwriter_xlsx FILE.DF OUT.xlsx\n");
    return 2;
  }
  try {
    vaq::FileSource source(argv[1]);
    vaq::LibxlsxwriterBook book(argv[2]);
    vaq::Translate(source, book);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "libxlsxwriter_xlsx: %s\n", error.what());
    return 1;
  }
  return 0;
}
