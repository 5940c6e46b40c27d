#include "translator/batch/batch_messages.h"

#include <cstdio>
#include <system_error>

#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

namespace vaq {
namespace {

void AppendEscaped(unsigned char byte, std::string& out) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

// C0, DEL and C1 controls, and the bidirectional embeddings, overrides and
// isolates, which reorder what a terminal shows after them.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(k) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

std::string EscapedForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8(text, i, code_point);
    if (length == 0) {
      AppendEscaped(static_cast<unsigned char>(text[i]), out);
      ++i;
      continue;
    }
    if (IsControl(code_point)) {
      for (std::size_t k = 0; k < length; ++k) {
        AppendEscaped(static_cast<unsigned char>(text[i + k]), out);
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string BatchMessage(std::string_view name, std::string_view message) {
  std::string line = "dftodif: ";
  if (!name.empty()) line += EscapedForTerminal(name) + ": ";
  return line + EscapedForTerminal(message);
}

std::string SystemReason(int errno_value) { return std::generic_category().message(errno_value); }

std::string WithReason(std::string_view message, int errno_value) {
  std::string text(message);
  if (errno_value != 0) text += " (" + SystemReason(errno_value) + ")";
  return text;
}

std::string StdinRefusalText(const DataFileRefusal& refusal) {
  switch (refusal.reason) {
    case DataFileRefusal::Reason::kUnknownFormat:
      return "a data file format this version does not recognize";
    case DataFileRefusal::Reason::kTooManyVariables:
      return "too many variables in the data file - cannot translate";
    case DataFileRefusal::Reason::kNotValid:
      break;
  }
  return "not a valid data file";
}

std::string BatchRefusalMessage(const DataFileRefusal& refusal, std::string_view input,
                                std::string_view base_name) {
  if (input == "-") return StdinRefusalText(refusal);
  return RefusalMessage(refusal, base_name);
}

}  // namespace vaq
