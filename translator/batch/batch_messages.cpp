/*
 * Words the batch tool's messages: one function adds the program and input names, others add the
 * system's reason or choose the text for a refused data file.
 */
#include "translator/batch/batch_messages.h"

#include <system_error>

#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

namespace vaq {

std::string BatchMessage(std::string_view name, std::string_view message) {
  std::string line = "dftodif: ";
  if (!name.empty()) line += EscapedForTerminal(name) + ": ";
  // Callers may put paths into a message unescaped, as PlanOutputs does in its refusals; they are
  // escaped here.
  return line + EscapedForTerminal(message);
}

std::string SystemReason(int errno_value) { return std::generic_category().message(errno_value); }

std::string WithReason(std::string_view message, int errno_value) {
  std::string text(message);
  if (errno_value != 0) text += ": " + SystemReason(errno_value);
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
  // kNotValid leaves the switch to reach this text, as would a reason with no case of its own.
  return "not a valid data file";
}

std::string BatchRefusalMessage(const DataFileRefusal& refusal, std::string_view input,
                                std::string_view base_name) {
  if (input == "-") return StdinRefusalText(refusal);
  return RefusalMessage(refusal, base_name);
}

}  // namespace vaq
