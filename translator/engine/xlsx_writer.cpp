/*
 * Streams a translated table into an XLSX workbook, which is a ZIP of XML parts, without holding a
 * sheet in memory. Begin fixes the column widths and size bound and opens the first data sheet;
 * Row or AddRenderedRows then add rows in table order; End closes the sheet and writes the parts
 * that list the sheets. Row XML gathers in one shared buffer, passes through the deflater and goes
 * into the ZIP entry that is open, so one entry has to end before the next begins. The running
 * count of data rows decides which sheet a row falls in and its number there, and a full sheet
 * leads to a new one with the headings repeated. RenderRow makes the same row XML outside that
 * buffer, so that worker threads can prepare rows for AddRenderedRows.
 */
#include "translator/engine/xlsx_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "services/numbers/numbers.h"
#include "services/text/cp437.h"
#include "translator/engine/xlsx_parts.h"
#include "translator/engine/zip_crc.h"

namespace vaq {
namespace {

// Widest texts a cell of each kind shows, in characters: a number text such
// as "-1.234568E+07", a layer name ("NO LAYER PRESENT"), a marker, a stand-in.
constexpr int kNumberWidth = 13;
constexpr int kLayerNameWidth = 16;
constexpr int kMarkerWidth = 5;
constexpr int kStandInWidth = 7;
constexpr int kHeadingWidth = 12;

constexpr std::size_t kCompressAt = 256 * 1024;  // XML bytes handed to the deflater at once

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kSheetEnd =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
    "header=\"0.3\" footer=\"0.3\"/></worksheet>";

// Takes the wider of what the cells can show and what the headings need. A marker column needs 5
// for its cells but gets at least 12 from its headings, while a plain number column with short
// headings gets 13.
int ContentWidth(const Metadata& metadata, int column) {
  const std::size_t c = static_cast<std::size_t>(column);
  const VariableInfo& variable =
      metadata.variables[static_cast<std::size_t>(metadata.column_variable[c])];
  int content = 0;
  switch (metadata.column_role[c]) {
    case ColumnRole::kOutputMarker:
      content = kMarkerWidth;
      break;
    case ColumnRole::kOutputValue:
      content = std::max(kStandInWidth, variable.layer_coded ? kLayerNameWidth : kNumberWidth);
      break;
    case ColumnRole::kInput:
      content = variable.layer_coded ? kLayerNameWidth : kNumberWidth;
      break;
  }
  const int heading = std::max({kHeadingWidth, static_cast<int>(variable.name.size()),
                                static_cast<int>(variable.subheading.size())});
  return std::max(content, heading);
}

// A column width as the file stores it, for a width of characters + 1.5 (the
// room for the bold headings and the cell margins): whole pixels at 7 to a
// character plus 5 of margin, in 256ths of a character.
void AppendWidth(std::string& out, int characters) {
  // For 13 characters: 7 * 13 + 16 = 107 pixels, 107 * 256 / 7 = 3913 in whole 256ths, which is 15
  // and 73/256, written 15.28515625. Integer arithmetic gives the same digits on any platform.
  const long pixels = 7L * characters + 11 + 5;  // (characters + 1.5) * 7, rounded, + 5
  const long width256 = pixels * 256 / 7;
  out += std::to_string(width256 / 256);
  long fraction = width256 % 256;
  if (fraction == 0) return;
  out.push_back('.');
  // n/256 ends after at most 8 decimal digits.
  while (fraction != 0) {
    fraction *= 10;
    out.push_back(static_cast<char>('0' + fraction / 256));
    fraction %= 256;
  }
}

// Counts in base 26 without a zero digit, hence the n - 1 in both steps. Column 0 gives A and 25
// gives Z; column 26 starts with n = 27, puts down A, goes on with n = 1 and puts another A before
// it: AA.
std::string ColumnLetters(int column) {
  std::string letters;
  for (int n = column + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Writes four hex digits, highest first, so a vertical tab (0x0B) becomes _x000B_ and an
// underscore _x005F_.
void AppendEscapeCode(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
  out.push_back('_');
}

// The entity of an XML markup character (&, < and >; the double quote too
// in attribute values), appended to out; false for any other character.
bool AppendEntity(std::string& out, char c, bool attribute) {
  switch (c) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      if (!attribute) return false;
      out += "&quot;";
      return true;
    default:
      return false;
  }
}

// UTF-8 text as XML character data: &, < and > as entities; control
// characters, and an underscore that would start an "_xHHHH_" escape, as
// _xHHHH_ (readers turn those back into the characters).
void AppendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (AppendEntity(out, c, false)) continue;
    if (c == '_') {
      // The pattern is seven characters long, so it can only start where six more follow. The text
      // "_x0041_" comes out as "_x005F_x0041_": only its first underscore is escaped, and a reader
      // gets the literal text back instead of "A".
      if (i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && IsHex(text[i + 2]) &&
          IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
        AppendEscapeCode(out, '_');
      } else {
        out.push_back(c);
      }
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      AppendEscapeCode(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
}

// An XML attribute value (the sheet names).
void AppendAttribute(std::string& out, std::string_view text) {
  // Single quotes can stay as they are because the attributes are written in double quotes.
  for (const char c : text) {
    if (!AppendEntity(out, c, true)) out.push_back(c);
  }
}

// An inline string cell's content and end, from UTF-8 text:
// <t>text</t></is></c>, keeping leading and trailing blanks.
void AppendInlineText(std::string& out, std::string_view utf8) {
  // A reader may drop blanks at the ends of a text unless xml:space says otherwise; blanks inside
  // need no attribute. The empty test comes first because front and back need at least one
  // character.
  const bool preserve =
      !utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ' || utf8.front() == '\t' ||
                        utf8.back() == '\t' || utf8.front() == '\n' || utf8.back() == '\n');
  out += preserve ? "<t xml:space=\"preserve\">" : "<t>";
  AppendEscaped(out, utf8);
  out += "</t></is></c>";
}

// The longest start of utf8 of at most length characters.
std::string_view NamePrefix(std::string_view utf8, std::size_t length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes count for nothing and are no place to cut, so a cut falls only before the
    // first byte of a sequence.
    if ((b & 0xC0) == 0x80) continue;
    // Length is counted in UTF-16 units, so a four-byte sequence takes two. With a limit of 31 and
    // 30 units used, such a character no longer fits and the name ends at 30.
    const std::size_t units = b >= 0xF0 ? 2 : 1;
    if (n + units > length) return utf8.substr(0, i);
    n += units;
  }
  return utf8;
}

// Folds only the ASCII letters; other bytes must match exactly, and texts of different lengths are
// never equal.
bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// 1970-01-01T00:00:00Z form.
std::string IsoTime(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::int64_t days = seconds / 86400;
  const auto rest = static_cast<int>(seconds % 86400);
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that start in March the leap day is the
  // last day of the year, so the month lengths follow one formula.
  days += 719468;
  // The Gregorian calendar repeats every 400 years, or 146097 days. For 315532800 seconds, day
  // 3652 becomes 723120: era 4, day 138732 of the era, year 379 of the era, day 306 of that year.
  const std::int64_t era = days / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 306 gives mp = 1532 / 153 = 10, which is January, and day =
  // 306 - 306 + 1 = 1. January and February belong to the next calendar year, so the year is 379 +
  // 1600 + 1 = 1980.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  const auto two = [](long v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return std::to_string(year) + "-" + two(month) + "-" + two(day) + "T" + two(rest / 3600) + ":" +
         two(rest / 60 % 60) + ":" + two(rest % 60) + "Z";
}

// The most bytes of sheet XML a cell of a column can take, and a row's.
std::uint64_t CellBound(const Metadata& metadata, int column) {
  // These figures only feed the size bound that Begin computes. If a cell's markup grows, they
  // have to grow with it.
  const std::size_t c = static_cast<std::size_t>(column);
  const VariableInfo& variable =
      metadata.variables[static_cast<std::size_t>(metadata.column_variable[c])];
  if (variable.layer_coded) return 170;  // a 16-character name, each escaped to 7 bytes
  return metadata.column_role[c] == ColumnRole::kInput ? 48 : 80;
}

// Cells as sheet XML, appended to xml: one row at a time.
struct CellXml {
  // Both references are borrowed: the buffer and the letters must outlive this object, and the
  // letters must already reach every column that is written.
  std::string& xml;
  const std::vector<std::string>& column_letters;
  // Kept between cells so that its memory is reused; Cp437Cell clears it before each use.
  std::string text;  // one cell's UTF-8 text
  // Set by BeginRow and used in each cell reference of that row, so BeginRow has to come before
  // any cell.
  std::string row_number;

  void BeginRow(long row) {
    row_number = std::to_string(row);
    xml += "<row r=\"";
    xml += row_number;
    xml += "\">";
  }
  void CellStart(std::size_t column) {
    // Leaves the r attribute open: the caller writes the closing quote, together with the
    // attributes its kind of cell needs.
    xml += "<c r=\"";
    xml += column_letters[column];
    xml += row_number;
  }
  void TextCell(std::size_t column, std::string_view utf8, bool bold) {
    CellStart(column);
    xml += bold ? "\" s=\"1\" t=\"inlineStr\"><is>" : "\" t=\"inlineStr\"><is>";
    AppendInlineText(xml, utf8);
  }
  void Cp437Cell(std::size_t column, std::string_view cp437, bool bold) {
    text.clear();
    AppendCp437AsUtf8(text, cp437);
    // An empty text writes no cell at all. The gap does no harm because each cell names its own
    // position.
    if (!text.empty()) TextCell(column, text, bold);
  }
  void NumberCell(std::size_t column, const TableCell& cell) {
    CellStart(column);
    xml += "\"><v>";
    // The table's own text is preferred, so the workbook shows the digits of the other formats. If
    // it is no number, the text made from the value is tried, and 0 stands in if that fails too,
    // as it would for an infinity. This works because AppendXlsxNumber adds nothing when it
    // returns false.
    if (!AppendXlsxNumber(xml, cell.text)) {
      char shown[32];
      const std::size_t n = NumberTextTo(shown, cell.value);
      if (!AppendXlsxNumber(xml, std::string_view(shown, n))) xml.push_back('0');
    }
    xml += "</v></c>";
  }
  void IntegerCell(std::size_t column, long value) {
    CellStart(column);
    xml += "\"><v>";
    xml += std::to_string(value);
    xml += "</v></c>";
  }
  // A data row: numbers, texts, nothing for empty slots.
  void DataRow(long row, std::span<const TableCell> cells) {
    BeginRow(row);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const TableCell& cell = cells[c];
      switch (cell.kind) {
        case CellKind::kNumber:
          NumberCell(c, cell);
          break;
        case CellKind::kEmpty:
          break;
        default:
          Cp437Cell(c, cell.text, false);
          break;
      }
    }
    xml += "</row>";
  }
};

}  // namespace

// Rewrites a decimal text in the form a cell's v element takes, working on the digits alone so
// that no binary rounding comes in. Blanks around the number and after the sign are accepted, as
// is a D exponent. It returns false, with out untouched, if anything else is left over, so nothing
// may be appended before the last check has passed.
bool AppendXlsxNumber(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  while (i < text.size() && text[i] == ' ') ++i;
  // Significant digits, and the decimal exponent of the point after them.
  char digits[40];
  int count = 0;
  // "12.5" gives the digits 125 and point 2, which is 0.125 * 10^2.
  int point = 0;  // value = 0.digits * 10^point
  bool seen_point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any_digit = true;
    if (c == '0' && count == 0) {
      // In "0.05" the zero after the point makes point -1 and the 5 is the first stored digit: 0.5
      // * 10^-1. Zeros before the point change nothing.
      if (seen_point) --point;  // a leading zero after the point
      continue;
    }
    // A 41st digit, counted from the first nonzero one, refuses the text instead of cutting it
    // short.
    if (count == static_cast<int>(sizeof digits)) return false;
    digits[count++] = c;
    if (!seen_point) ++point;
  }
  if (!any_digit) return false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) exponent_negative = text[i++] == '-';
    int exponent = 0;
    bool exponent_digit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent_digit = true;
      // Stops growing once it has reached 10000, so it stays at 99999 or less and a long run of
      // exponent digits cannot overflow; the remaining digits are still read past.
      if (exponent < 10000) exponent = exponent * 10 + (text[i] - '0');
    }
    // A letter without digits after it, as in "1E", makes the text no number.
    if (!exponent_digit) return false;
    point += exponent_negative ? -exponent : exponent;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;
  while (count > 0 && digits[count - 1] == '0') --count;
  // No digits are left when all of them were zeros. The sign and the exponent are dropped, so
  // "-0.00" gives 0.
  if (count == 0) {
    out.push_back('0');
    return true;
  }
  if (negative) out.push_back('-');
  const std::string_view d(digits, static_cast<std::size_t>(count));
  // Up to 15 digits before the point are written out in full. "-1.234568E+07" has the seven digits
  // 1234568 and point 1 + 7 = 8, so one zero is added: -12345680. With point 2, the digits 125 are
  // split into 12.5.
  if (point > 0 && point <= 15) {
    if (count <= point) {
      out.append(d);
      out.append(static_cast<std::size_t>(point - count), '0');
    } else {
      out.append(d.substr(0, static_cast<std::size_t>(point)));
      out.push_back('.');
      out.append(d.substr(static_cast<std::size_t>(point)));
    }
  } else if (point <= 0 && point > -5) {
    // Here point runs from 0 down to -4 and gives the number of zeros after "0.". "1.234E-05" has
    // point -4 and becomes 0.00001234.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(d);
  } else {
    // One digit moves in front of the point, so the exponent written is point - 1: "1.5E+20" has
    // the digits 15 and point 21 and becomes 1.5E20.
    out.push_back(d[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('E');
    out += std::to_string(point - 1);
  }
  return true;
}

// Makes a sheet name from a path: the part after the last slash, without its last extension, with
// characters that Excel refuses in sheet names replaced, cut to Excel's limit of 31.
std::string XlsxSheetName(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const std::size_t dot = file_name.find_last_of('.');
  // A dot at the very start is no extension, so ".dat" keeps its whole name, while "run.1.dat"
  // becomes "run.1".
  if (dot != std::string_view::npos && dot > 0) file_name = file_name.substr(0, dot);
  std::string name;
  for (std::size_t i = 0; i < file_name.size();) {
    const auto b = static_cast<unsigned char>(file_name[i]);
    // One UTF-8 sequence, checked; anything else is one "_".
    std::size_t length = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
    // Rejects a byte that cannot start a sequence, and a sequence that runs past the end of the
    // name. This test comes first so that the loop below reads only within the name.
    bool valid = length != 0 && i + length <= file_name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(file_name[i + k]) & 0xC0) == 0x80;
    }
    if (valid && length == 1 &&
        (b < 0x20 || b == 0x7F ||
         std::string_view(":\\/?*[]").find(static_cast<char>(b)) != std::string_view::npos)) {
      valid = false;
    }
    if (!valid) {
      name.push_back('_');
      // Steps over one byte only, so the bytes after a broken start are judged afresh: 0xC3
      // followed by "a" gives "_a".
      ++i;
      continue;
    }
    name.append(file_name.substr(i, length));
    i += length;
  }
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  if (name.empty()) return "Sheet1";
  return std::string(NamePrefix(name, 31));
}

// SOURCE_DATE_EPOCH, the usual setting for reproducible output, comes first, then the data file's
// modification time, then a fixed time. The clock is not read, so a repeated run can give the same
// workbook.
std::int64_t WorkbookTime(int data_fd) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    std::int64_t value = 0;
    const char* end = epoch + std::char_traits<char>::length(epoch);
    const auto [last, error] = std::from_chars(epoch, end, value);
    // The number must fill the whole value and not be negative; "123abc" or "-5" is passed over as
    // if the variable were not set.
    if (error == std::errc() && last == end && value >= 0) return value;
  }
  struct stat info;
  if (data_fd >= 0 && ::fstat(data_fd, &info) == 0 && info.st_mtime > 0) return info.st_mtime;
  // 1980-01-01T00:00:00Z, the earliest date that the DOS time fields of a ZIP can hold.
  return 315532800;
}

std::int64_t WorkbookTime(const std::string& data_path) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  struct stat info;
  if ((epoch == nullptr || *epoch == '\0') && ::stat(data_path.c_str(), &info) == 0 &&
      info.st_mtime > 0) {
    return info.st_mtime;
  }
  // Reached when the variable is set or the file gives no usable time. The -1 makes the other
  // overload skip the file, which leaves the variable and the fixed time.
  return WorkbookTime(-1);
}

// The state of one workbook being written. Besides the settings, it holds the entry now open (crc,
// entry_size and the waiting XML) and the position in the table (data_rows, data_sheets).
struct XlsxWriter::Impl {
  // The sink and the deflater are borrowed and must outlive the writer.
  ByteSink* out = nullptr;
  Deflater* deflater = nullptr;
  const ChecksummingDeflater* checksumming = nullptr;  // deflater, when it keeps the CRC
  XlsxOptions options;
  std::unique_ptr<ZipWriter> zip;
  Metadata metadata;
  std::string data_name;                 // the data sheets' base name
  std::vector<std::string> sheet_names;  // every sheet, in order
  std::vector<std::string> column_letters;
  std::string cols;                         // the <cols> element of the data sheets
  std::array<std::string, 3> heading_rows;  // rows 1 to 3 as XML
  std::uint64_t sheet_bound = 0;            // most bytes a data sheet's XML can take
  std::string xml;                          // sheet XML not yet compressed
  std::string compressed;
  std::uint32_t crc = 0;
  // Size and CRC-32 of the open entry before compression, as the ZIP records them; BeginEntry
  // resets both.
  std::uint64_t entry_size = 0;
  bool in_sheet = false;
  long data_rows = 0;
  // Counts data sheets only, whereas sheet_names also gets the variables sheet at the end.
  int data_sheets = 0;
  // Bound to this object's own xml and column_letters, so an Impl must stay where it was built;
  // XlsxWriter holds it through a pointer.
  CellXml cell_xml{xml, column_letters, {}, {}};

  // --- one entry at a time through the deflater
  void BeginEntry(std::string_view name, std::uint64_t bound) {
    // The choice of ZIP64 is made here, before the entry's size is known, so bound has to be an
    // upper limit and not an average.
    zip->BeginEntry(name, bound >= options.zip64_threshold);
    crc = 0;
    entry_size = 0;
  }
  // Hands data to the deflater, whose output goes into the entry.
  void Feed(std::string_view data, bool finish) {
    if (checksumming == nullptr) crc = Crc32(crc, data);
    entry_size += data.size();
    deflater->Compress(data, finish, compressed);
    // The deflater can keep input back and return nothing yet; the rest comes out with a later
    // call, at the latest with the finishing one.
    if (!compressed.empty()) zip->WriteData(compressed);
    compressed.clear();
  }
  void Compress(bool finish) {
    Feed(xml, finish);
    xml.clear();
  }
  void EndEntry() {
    // Runs even when no XML is waiting, because the finishing call is what ends the compressed
    // stream. The deflater's own CRC is read only after it.
    Compress(true);
    if (checksumming != nullptr) crc = checksumming->FinishedCrc();
    zip->EndEntry(crc, entry_size);
  }
  // A part made whole in memory.
  void BeginRow(long row) { cell_xml.BeginRow(row); }
  void CellStart(std::size_t column) { cell_xml.CellStart(column); }
  void TextCell(std::size_t column, std::string_view utf8, bool bold) {
    cell_xml.TextCell(column, utf8, bold);
  }
  void Cp437Cell(std::size_t column, std::string_view cp437, bool bold) {
    cell_xml.Cp437Cell(column, cp437, bold);
  }

  void WritePart(std::string_view name, std::string_view part) {
    // Leaves an eighth and 1024 bytes over the part's size, since data that does not compress can
    // come out slightly larger.
    BeginEntry(name, part.size() + part.size() / 8 + 1024);
    // Replaces whatever is in the buffer, so a part may be written only between sheets, after
    // EndEntry has emptied it.
    xml.assign(part);
    EndEntry();
  }

  void EnsureColumnLetters(std::size_t columns) {
    // The list only grows, so letters already handed out keep their index.
    while (column_letters.size() < columns) {
      column_letters.push_back(ColumnLetters(static_cast<int>(column_letters.size())));
    }
  }

  std::string SheetStart(bool first, int frozen_rows, std::string_view cols_xml) const {
    std::string start(kXmlDeclaration);
    start += "<worksheet xmlns=\"";
    start += kMainNamespace;
    start += "\" xmlns:r=\"";
    start += kRelationshipsNamespace;
    start += "\"><sheetViews><sheetView ";
    if (first) start += "tabSelected=\"1\" ";
    start += "workbookViewId=\"0\">";
    if (frozen_rows > 0) {
      // With three frozen rows the lower pane starts at A4, the first data row.
      const std::string below = std::to_string(frozen_rows + 1);
      start += "<pane ySplit=\"" + std::to_string(frozen_rows) + "\" topLeftCell=\"A" + below +
               "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\"/>";
    }
    start += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // The sheet schema fixes this order: the cols element goes after sheetFormatPr and before
    // sheetData, which stays open for the rows.
    start += cols_xml;
    start += "<sheetData>";
    return start;
  }

  void StartDataSheet() {
    ++data_sheets;
    std::string name = data_name;
    if (data_sheets > 1) {
      const std::string suffix = " (" + std::to_string(data_sheets) + ")";
      // The base name is shortened to make room for the suffix: " (2)" takes 4 of the 31
      // characters and leaves 27.
      name = std::string(NamePrefix(data_name, 31 - suffix.size())) + suffix;
    }
    sheet_names.push_back(name);
    // The name is already in the list, so the part number equals the sheet's place there;
    // WriteClosingParts rebuilds the same numbers from the list.
    BeginEntry("xl/worksheets/sheet" + std::to_string(sheet_names.size()) + ".xml", sheet_bound);
    xml += SheetStart(data_sheets == 1, 3, cols);
    in_sheet = true;
  }

  // Rows of a sheet from 1: the three heading rows, then the data.
  long RowInSheet(long data_row) const { return 4 + data_row % (options.sheet_rows - 3); }
  // Ends the sheets before data sheet sheet (from 0) and starts those up to it.
  void StartSheetsUpTo(int sheet) {
    // Does nothing while the rows stay in the current sheet. Begin opens the first sheet and its
    // headings arrive through Row, so only later sheets take the stored copies.
    while (data_sheets < sheet + 1) {
      EndSheet();
      StartDataSheet();
      for (const auto& heading : heading_rows) xml += heading;
    }
  }

  void EndSheet() {
    xml += kSheetEnd;
    EndEntry();
    in_sheet = false;
  }

  // Builds the whole sheet in memory: a row for each variable, a blank row, then the layer codes
  // with their names. It is small enough to go out as a single part.
  std::string VariablesSheet() {
    const Metadata& m = metadata;
    EnsureColumnLetters(std::max<std::size_t>(6, column_letters.size()));
    std::string cols_xml = "<cols>";
    const int widths[] = {8, 8, 12, 12, 11, 16};
    for (int c = 0; c < 6; ++c) {
      cols_xml += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) +
                  "\" width=\"";
      AppendWidth(cols_xml, widths[c]);
      cols_xml += "\" customWidth=\"1\"/>";
    }
    cols_xml += "</cols>";
    std::string saved;
    // The cell helpers write only to xml, so its contents are set aside here and put back before
    // the return.
    saved.swap(xml);
    xml = SheetStart(false, 1, cols_xml);
    long row = 1;
    BeginRow(row++);
    const char* titles[] = {"Number", "Role", "Name", "Subheading", "Layer coded", "Columns"};
    for (std::size_t c = 0; c < 6; ++c) TextCell(c, titles[c], true);
    xml += "</row>";
    // Each variable's columns in the data sheet.
    std::vector<std::pair<int, int>> spans(m.variables.size(), {-1, -1});
    for (int c = 0; c < m.column_count; ++c) {
      auto& span = spans[static_cast<std::size_t>(m.column_variable[static_cast<std::size_t>(c)])];
      // Keeps the first and the last column seen for a variable. An output with a value and a
      // marker in columns E and F is shown as "E:F", a single column as "E", and a variable
      // without columns gets no cell.
      if (span.first < 0) span.first = c;
      span.second = c;
    }
    EnsureColumnLetters(static_cast<std::size_t>(std::max(m.column_count, 6)));
    for (std::size_t v = 0; v < m.variables.size(); ++v) {
      const VariableInfo& variable = m.variables[v];
      BeginRow(row++);
      CellStart(0);
      xml += "\"><v>" + std::to_string(variable.number) + "</v></c>";
      TextCell(1, variable.is_input ? "input" : "output", false);
      Cp437Cell(2, std::string_view(variable.name), false);
      Cp437Cell(3, std::string_view(variable.subheading), false);
      TextCell(4, variable.layer_coded ? "yes" : "no", false);
      if (spans[v].first >= 0) {
        std::string columns = column_letters[static_cast<std::size_t>(spans[v].first)];
        if (spans[v].second != spans[v].first) {
          columns += ":" + column_letters[static_cast<std::size_t>(spans[v].second)];
        }
        TextCell(5, columns, false);
      }
      xml += "</row>";
    }
    // With two variables the titles are row 1 and the variables rows 2 and 3; row 4 is left out,
    // and the layer headings go to row 5.
    ++row;  // a blank row before the layer names
    BeginRow(row++);
    TextCell(0, "Layer code", true);
    TextCell(1, "Layer name", true);
    xml += "</row>";
    const LayerNameTable& layers =
        options.layer_names != nullptr ? *options.layer_names : StandardLayerNames();
    for (int code = 0; code < kLayerNameCount; ++code) {
      BeginRow(row++);
      CellStart(0);
      xml += "\"><v>" + std::to_string(code) + "</v></c>";
      Cp437Cell(1, std::string_view(layers[static_cast<std::size_t>(code)]), false);
      xml += "</row>";
    }
    xml += kSheetEnd;
    std::string sheet;
    sheet.swap(xml);
    xml.swap(saved);
    return sheet;
  }

  // Comes last because these parts list the sheets, whose number is known only once the rows have
  // ended.
  void WriteClosingParts() {
    const std::size_t sheets = sheet_names.size();
    std::string workbook(kXmlDeclaration);
    workbook += "<workbook xmlns=\"";
    workbook += kMainNamespace;
    workbook += "\" xmlns:r=\"";
    workbook += kRelationshipsNamespace;
    workbook +=
        "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
        "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
        "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    // Sheet n has the id rIdn here and in the relationships below, where the theme and the styles
    // take the two ids after the last sheet. Both lists have to keep the same numbering.
    for (std::size_t s = 0; s < sheets; ++s) {
      const std::string n = std::to_string(s + 1);
      workbook += "<sheet name=\"";
      AppendAttribute(workbook, sheet_names[s]);
      workbook += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    workbook += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    WritePart("xl/workbook.xml", workbook);

    const std::string relationship = "<Relationship Id=\"rId";
    std::string rels(kXmlDeclaration);
    rels +=
        "<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t s = 0; s < sheets; ++s) {
      rels += relationship + std::to_string(s + 1) + "\" Type=\"" +
              std::string(kRelationshipsNamespace) + "/worksheet\" Target=\"worksheets/sheet" +
              std::to_string(s + 1) + ".xml\"/>";
    }
    rels += relationship + std::to_string(sheets + 1) + "\" Type=\"" +
            std::string(kRelationshipsNamespace) + "/theme\" Target=\"theme/theme1.xml\"/>";
    rels += relationship + std::to_string(sheets + 2) + "\" Type=\"" +
            std::string(kRelationshipsNamespace) + "/styles\" Target=\"styles.xml\"/>";
    rels += "</Relationships>";
    WritePart("xl/_rels/workbook.xml.rels", rels);

    std::string types(kXmlDeclaration);
    types +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t s = 0; s < sheets; ++s) {
      types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(s + 1) +
               ".xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    types += "</Types>";
    WritePart("[Content_Types].xml", types);

    std::string root(kXmlDeclaration);
    root +=
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"";
    root += kRelationshipsNamespace;
    root +=
        "/officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
        "core-properties\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"";
    root += kRelationshipsNamespace;
    root += "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    WritePart("_rels/.rels", root);

    WritePart("xl/theme/theme1.xml", kXlsxTheme);
    WritePart("xl/styles.xml", kXlsxStyles);

    const std::string when = IsoTime(options.time);
    std::string core(kXmlDeclaration);
    core +=
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator></dc:creator>"
        "<cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">";
    core += when;
    core += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
    core += when;
    core += "</dcterms:modified></cp:coreProperties>";
    WritePart("docProps/core.xml", core);

    std::string app(kXmlDeclaration);
    app +=
        "<Properties "
        "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity>"
        "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
        "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>";
    // This count and the vector size below must both equal the number of names listed, the
    // variables sheet included.
    app += std::to_string(sheets);
    app += "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"";
    app += std::to_string(sheets);
    app += "\" baseType=\"lpstr\">";
    for (const std::string& name : sheet_names) {
      app += "<vt:lpstr>";
      AppendEscaped(app, name);
      app += "</vt:lpstr>";
    }
    app +=
        "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate>"
        "<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
        "<AppVersion>12.0000</AppVersion></Properties>";
    WritePart("docProps/app.xml", app);
  }
};

XlsxWriter::XlsxWriter(ByteSink& out, Deflater& deflater, ZipPatcher* patcher, XlsxOptions options)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.out = &out;
  m.deflater = &deflater;
  // Null when the deflater keeps no CRC of its own; Feed then computes it.
  m.checksumming = dynamic_cast<const ChecksummingDeflater*>(&deflater);
  m.options = std::move(options);
  // A sheet needs its three heading rows and at least one data row; with 3, the division by
  // sheet_rows - 3 would be by zero. A value out of range is replaced by the maximum, not by the
  // nearest limit.
  if (m.options.sheet_rows < 4 || m.options.sheet_rows > kXlsxMaxSheetRows) {
    m.options.sheet_rows = kXlsxMaxSheetRows;
  }
  ZipOptions zip;
  zip.modified = ToDosTime(m.options.time);
  zip.zip64_threshold = m.options.zip64_threshold;
  m.zip = std::make_unique<ZipWriter>(out, patcher, zip);
  m.data_name = m.options.sheet_name.empty() ? "Sheet1" : m.options.sheet_name;
  // Excel treats sheet names that differ only in case as the same, so a data sheet must not share
  // its name with the variables sheet.
  if (m.options.variables_sheet && SameLetters(m.data_name, kXlsxVariablesSheet)) {
    m.data_name = "Data";
  }
  m.data_name = std::string(NamePrefix(m.data_name, 31));
}

XlsxWriter::~XlsxWriter() = default;

// Has to run once before any row: the column letters, widths and size bound it sets are used by
// the sheets that follow.
void XlsxWriter::Begin(const Metadata& metadata) {
  Impl& m = *impl_;
  m.metadata = metadata;
  const auto columns = static_cast<std::size_t>(metadata.column_count);
  m.EnsureColumnLetters(columns);
  m.cols.clear();
  std::uint64_t row_bound = 64;
  if (columns > 0) {
    m.cols = "<cols>";
    for (int c = 0; c < metadata.column_count; ++c) {
      m.cols += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) +
                "\" width=\"";
      AppendWidth(m.cols, ContentWidth(metadata, c));
      m.cols += "\" customWidth=\"1\"/>";
      row_bound += CellBound(metadata, c);
    }
    m.cols += "</cols>";
  }
  // Rows the records can hold (14 values a record), and so the most XML a
  // sheet can take: ZIP64 sizes from the start when that can pass 4 GiB.
  const auto variables =
      static_cast<std::uint64_t>(std::max<std::size_t>(1, metadata.variables.size()));
  // A negative count is raised to 0 before the cast, which would otherwise make it huge.
  const auto records = static_cast<std::uint64_t>(std::max(0L, metadata.record_count));
  // 1000 records of 4 variables give 14000 / 4 + 1 = 3501 rows; the 1 covers the remainder of the
  // division. A sheet cannot hold more than sheet_rows, which caps the figure.
  const std::uint64_t rows = std::min<std::uint64_t>(
      records * 14 / variables + 1, static_cast<std::uint64_t>(m.options.sheet_rows));
  // The heading rows: 12 bytes of text a cell, each escaped to at most 7.
  const std::uint64_t headings = 3 * (64 + columns * (70 + 12 * 7));
  m.sheet_bound = rows * row_bound + headings + m.cols.size() + 4096;
  for (auto& heading : m.heading_rows) heading.clear();
  // Comes last because opening the sheet already uses sheet_bound and cols.
  m.StartDataSheet();
}

void XlsxWriter::Row(RowKind kind, std::span<const TableCell> cells) {
  Impl& m = *impl_;
  if (kind != RowKind::kData) {
    const auto index = static_cast<std::size_t>(kind);
    // The heading is built in an empty buffer so that it can be stored by itself for later sheets;
    // the waiting XML is then put back and the heading added to it. The kind's value is both the
    // index and, plus 1, the sheet row.
    std::string saved;
    saved.swap(m.xml);
    m.BeginRow(static_cast<long>(index) + 1);
    for (std::size_t c = 0; c < cells.size(); ++c) m.Cp437Cell(c, cells[c].text, true);
    m.xml += "</row>";
    m.heading_rows[index].swap(m.xml);
    m.xml.swap(saved);
    m.xml += m.heading_rows[index];
    return;
  }
  const int sheet = SheetOfRow(m.data_rows);
  m.EnsureColumnLetters(cells.size());
  // Must come before the row is rendered: it ends the full sheet and starts the next in the same
  // buffer, and the row belongs after that.
  m.StartSheetsUpTo(sheet);
  m.cell_xml.DataRow(m.RowInSheet(m.data_rows), cells);
  ++m.data_rows;
  // Tested after a whole row, so the buffer can pass the limit by one row's XML.
  if (m.xml.size() >= kCompressAt) m.Compress(false);
}

// With sheet_rows 10 a sheet takes 7 data rows, so data rows 0 to 6 are on sheet 0 and data row 7
// starts sheet 1. Workers use this to split their runs where AddRenderedRows expects a new sheet.
int XlsxWriter::SheetOfRow(long data_row) const {
  return static_cast<int>(data_row / (impl_->options.sheet_rows - 3));
}

void XlsxWriter::RenderRow(long data_row, std::span<const TableCell> cells,
                           std::string& xml) const {
  const Impl& m = *impl_;
  // Uses its own scratch texts and the caller's buffer, so several threads can render at once.
  // They all read the shared column letters, which must not grow meanwhile.
  CellXml cell_xml{xml, m.column_letters, {}, {}};
  cell_xml.DataRow(m.RowInSheet(data_row),
                   cells.subspan(0, std::min(cells.size(), m.column_letters.size())));
}

// Takes rows made by RenderRow. Calls must follow the table's order, and each block must lie
// within one sheet, because the row numbers are already in its XML.
void XlsxWriter::AddRenderedRows(int sheet, std::string_view xml, long rows) {
  Impl& m = *impl_;
  m.StartSheetsUpTo(sheet);
  // Straight to the deflater, after what is waiting (no copy of the rows).
  if (!m.xml.empty()) m.Compress(false);
  m.Feed(xml, false);
  // Keeps the count in step, so that DataRows is right and a later Row goes on at the next
  // position.
  m.data_rows += rows;
}

void XlsxWriter::End() {
  Impl& m = *impl_;
  // The last data sheet is still open at this point, and its entry has to end before another part
  // can begin.
  if (m.in_sheet) m.EndSheet();
  if (m.options.variables_sheet) {
    // Added before the part name is formed, so the new sheet counts in its own number and appears
    // in the closing parts.
    m.sheet_names.emplace_back(kXlsxVariablesSheet);
    m.WritePart("xl/worksheets/sheet" + std::to_string(m.sheet_names.size()) + ".xml",
                m.VariablesSheet());
  }
  m.WriteClosingParts();
  m.zip->Finish();
}

// The number of data sheets, without the variables sheet.
int XlsxWriter::SheetCount() const { return impl_->data_sheets; }

long XlsxWriter::DataRows() const { return impl_->data_rows; }

}  // namespace vaq
