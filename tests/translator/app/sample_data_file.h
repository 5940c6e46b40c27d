// A small data file and its DIF translation, byte for byte: two variables
// (DIST, an input; PRESS, an output) and two rows.
#pragma once

#include <initializer_list>
#include <string>

namespace vaq::testdata {

inline std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

inline std::string SampleDataFile() {
  std::string file(7 * 64, '\0');
  auto put = [&](int record, int offset, const std::string& bytes) {
    file.replace(static_cast<std::size_t>((record - 1) * 64 + offset), bytes.size(), bytes);
  };
  put(1, 0, "$DF");
  put(1, 4, Bytes({0, 0, 0, 0x82}));      // format 2
  put(1, 8, Bytes({0, 0, 0, 0x82}));      // 2 variables
  put(1, 12, Bytes({0, 0, 0x60, 0x83}));  // first data record 7
  put(3, 3, Bytes({0, 0, 0, 0x81}));      // variable 1, input
  put(3, 7, "DIST        FT          ");
  put(5, 3, Bytes({0, 0, 0x80, 0x82}));  // variable -2, output
  put(5, 7, "PRESS       PSI         ");
  put(7, 0, Bytes({0x78, 0xC1, 0x07, 0x95}));  // slot codes 1112111
  put(7, 4, Bytes({0x38, 0xA2, 0x07, 0x95}));  // slot codes 1111111
  put(7, 8, Bytes({0, 0, 0x48, 0x87}));        // 100
  put(7, 12, Bytes({0, 0, 0x48, 0x84}));       // 12.5
  put(7, 16, Bytes({0, 0, 0x48, 0x88}));       // 200
  put(7, 20, Bytes({0, 0, 0x50, 0x82}));       // 3.25
  put(7, 24, "EOD ");
  return file;
}

// The translation up to and including its end-of-file byte; the file on disk
// is then filled up to a multiple of 128 bytes.
inline std::string SampleDif() {
  const char* lines[] = {
      "TABLE",
      "0,1",
      "\"\"",
      "TUPLES",
      "0, 3 ",
      "\"\"",
      "DATA",
      "0,0",
      "\"\"",
      "-1,0",
      "BOT",
      "1,0",
      "\"INPUT       \"",
      "1,0",
      "\"            \"",
      "1,0",
      "\"OUTPUT      \"",
      "-1,0",
      "BOT",
      "1,0",
      "\"DIST        \"",
      "1,0",
      "\"            \"",
      "1,0",
      "\"PRESS       \"",
      "-1,0",
      "BOT",
      "1,0",
      "\"FT          \"",
      "1,0",
      "\"            \"",
      "1,0",
      "\"PSI         \"",
      "-1,0",
      "BOT",
      "0, 100 ",
      "V",
      "1,0",
      "\"\"",
      "0, 12.5 ",
      "V",
      "-1,0",
      "BOT",
      "0, 200 ",
      "V",
      "1,0",
      "\"* => \"",
      "0, 3.25 ",
      "V",
      "-1,0",
      "BOT",
      "-1,0",
      "EOD",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text + "\x1A";
}

}  // namespace vaq::testdata
