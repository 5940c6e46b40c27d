/*
 * Reads a spreadsheet file back through an outside program, so that tests can compare what another
 * reader sees. Both readers run a command, scan its text output and fill one ReadSheet per sheet
 * with its name, last row, frozen corner, bold rows and cells keyed by row and column. The
 * Gnumeric path converts the file to XML and searches that as plain text, without an XML parser;
 * the openpyxl path takes tab-separated lines from a script. Either gives nullopt when its command
 * fails, and the two Have functions tell a test beforehand whether the program is there.
 */
#include "tests/translator/batch/gnumeric_reader.h"

#include <cstdlib>
#include <string_view>

#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace vaq::testing {
namespace {

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded again. For "a&lt;b"
// the entity is found between 1 and 4, and the scan goes on at the b. A named entity outside the
// list adds nothing.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    const std::string_view entity = text.substr(i + 1, end - i - 1);
    if (entity == "amp") out += '&';
    if (entity == "lt") out += '<';
    if (entity == "gt") out += '>';
    if (entity == "quot") out += '"';
    if (entity == "apos") out += '\'';
    if (entity.size() > 1 && entity[0] == '#') {
      const long code = entity[1] == 'x'
                            ? std::strtol(std::string(entity.substr(2)).c_str(), nullptr, 16)
                            : std::strtol(std::string(entity.substr(1)).c_str(), nullptr, 10);
      out += static_cast<char>(code);  // ASCII controls only appear this way
    }
    i = end;
  }
  return out;
}

// The value of attribute name="..." in the tag text.
std::string Attribute(std::string_view tag, std::string_view name) {
  // The leading space and the =" make the name match whole: "Row" does not match inside startRow.
  // A missing attribute gives an empty string, which atoi turns into 0 for the callers.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  return std::string(tag.substr(start, tag.find('"', start) - start));
}

}  // namespace

bool HaveSsconvert() { return HaveProgram("ssconvert"); }

// The error text receives whatever ssconvert printed, on success as well, so only the returned
// optional tells whether the reading worked.
std::optional<std::vector<ReadSheet>> ReadWithGnumeric(const std::string& path,
                                                       std::string* error) {
  TempDir scratch("vaq-gnumeric");
  const std::string out = (scratch / "book.gnumeric").string();
  int status = -1;
  const std::string messages = RunCommand(
      "ssconvert -T Gnumeric_XmlIO:sax " + ShellQuote(path) + " " + ShellQuote(out) + " 2>&1",
      &status);
  if (error != nullptr) *error = messages;
  if (status != 0) return std::nullopt;
  // With -f, zcat passes a file through unchanged if it is not compressed, so both forms of the
  // Gnumeric file can be read.
  const std::string xml = RunCommand("zcat -f " + ShellQuote(out));
  std::vector<ReadSheet> sheets;
  std::size_t at = 0;
  // The space after the tag name keeps longer names such as <gnm:Sheets> from matching.
  while ((at = xml.find("<gnm:Sheet ", at)) != std::string::npos) {
    const std::size_t end = xml.find("</gnm:Sheet>", at);
    const std::string_view sheet_xml = std::string_view(xml).substr(at, end - at);
    at = end;
    ReadSheet& sheet = sheets.emplace_back();
    const std::size_t name = sheet_xml.find("<gnm:Name>");
    // 10 is the length of "<gnm:Name>", as 12 below is that of "<gnm:MaxRow>". There atoi stops at
    // the "<" of the closing tag.
    sheet.name =
        std::string(sheet_xml.substr(name + 10, sheet_xml.find("</gnm:Name>", name) - name - 10));
    const std::size_t max_row = sheet_xml.find("<gnm:MaxRow>");
    if (max_row != std::string_view::npos)
      sheet.max_row = std::atoi(sheet_xml.data() + max_row + 12);
    const std::size_t freeze = sheet_xml.find("<gnm:FreezePanes ");
    if (freeze != std::string_view::npos) {
      sheet.unfrozen_top_left = Attribute(
          sheet_xml.substr(freeze, sheet_xml.find('>', freeze) - freeze), "UnfrozenTopLeft");
    }
    for (std::size_t region = 0;
         (region = sheet_xml.find("<gnm:StyleRegion ", region)) != std::string_view::npos;) {
      const std::size_t region_end = sheet_xml.find("</gnm:StyleRegion>", region);
      const std::string_view region_xml = sheet_xml.substr(region, region_end - region);
      // Bold is looked for in the whole region, as it stands on an element inside it; the rows
      // come from the region's own tag.
      if (region_xml.find("Bold=\"1\"") != std::string_view::npos) {
        sheet.bold_rows.emplace_back(std::atoi(Attribute(region_xml, "startRow").c_str()),
                                     std::atoi(Attribute(region_xml, "endRow").c_str()));
      }
      region = region_end;
    }
    for (std::size_t cell = 0;
         (cell = sheet_xml.find("<gnm:Cell ", cell)) != std::string_view::npos;) {
      const std::size_t tag_end = sheet_xml.find('>', cell);
      const std::string_view tag = sheet_xml.substr(cell, tag_end - cell);
      ReadCell read;
      read.number = Attribute(tag, "ValueType") == "40";
      // The tag text ends before its ">", so a final "/" means an element without content: the
      // text stays empty and the search resumes after the tag.
      if (tag.back() != '/') {
        const std::size_t close = sheet_xml.find("</gnm:Cell>", tag_end);
        read.text = Unescape(sheet_xml.substr(tag_end + 1, close - tag_end - 1));
        cell = close;
      } else {
        cell = tag_end;
      }
      sheet.cells[{std::atoi(Attribute(tag, "Row").c_str()),
                   std::atoi(Attribute(tag, "Col").c_str())}] = read;
    }
  }
  return sheets;
}

}  // namespace vaq::testing

namespace vaq::testing {

// Asks the same interpreter that ReadWithOpenpyxl runs, as another python3 in PATH could have
// other modules.
bool HaveOpenpyxl() {
  int status = -1;
  RunCommand("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null", &status);
  return status == 0;
}

// Unlike the Gnumeric reader, this sets the error only on failure.
std::optional<std::vector<ReadSheet>> ReadWithOpenpyxl(const std::string& path,
                                                       std::string* error) {
  int status = -1;
  const std::string out = RunCommand(
      "/usr/bin/python3 " + ShellQuote(OPENPYXL_DUMP) + " " + ShellQuote(path) + " 2>&1", &status);
  if (status != 0) {
    if (error != nullptr) *error = out;
    return std::nullopt;
  }
  std::vector<ReadSheet> sheets;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    start = end == std::string::npos ? out.size() : end + 1;
    std::vector<std::string> fields;
    // Even an empty line yields one field, so fields[0] below exists. Lines that start with
    // neither "sheet" nor "cell" are passed over.
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (fields[0] == "sheet" && fields.size() == 4) {
      ReadSheet& sheet = sheets.emplace_back();
      sheet.name = fields[1];
      sheet.unfrozen_top_left = fields[2];
      sheet.max_row = std::atoi(fields[3].c_str());
    } else if (fields[0] == "cell" && fields.size() >= 6 && !sheets.empty()) {
      const int row = std::atoi(fields[1].c_str());
      const int column = std::atoi(fields[2].c_str());
      // A text may hold tabs: the value is the rest of the line.
      std::size_t value_at = 0;
      // Steps past five tabs: in "cell 1 0 s 0 a b", with tabs for the spaces, it ends at 13, and
      // the value is "a", a tab and "b". The six fields required above ensure that each tab is
      // found.
      for (int k = 0; k < 5; ++k) value_at = line.find('\t', value_at) + 1;
      sheets.back().cells[{row, column}] = ReadCell{fields[3] == "n", line.substr(value_at)};
      // Adds a range of one row for each bold cell, so a row with several bold cells is listed
      // several times.
      if (fields[4] == "1") sheets.back().bold_rows.emplace_back(row, row);
    }
  }
  return sheets;
}

}  // namespace vaq::testing
