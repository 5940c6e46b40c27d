#include "translator/engine/translation_messages.h"

#include "services/errors/errors.h"
#include "services/numbers/numbers.h"

namespace vaq {

Text TranslationErrorMessage(int error_number, std::string_view drive_letter) {
  const Text disk_phrase = "disk in drive " + Text(drive_letter);
  switch (error_number) {
    case kDiskFull:
      return "Disk in drive " + Text(drive_letter) + " is full";
    case kTooManyFiles:
      return "Directory of " + disk_phrase + " is full";
    case kDiskWriteProtect:
      return disk_phrase + " is write protected - remove tab & try again";
    case kDiskNotReady:
      return "No " + disk_phrase + " or door is open";
    case kDiskMediaError:
      return "Bad " + disk_phrase + " - copy to new disk and discard";
    default:
      return "Unrecognizable error #" + NumberText(error_number);
  }
}

Text NotValidDataFileMessage(std::string_view base_name) {
  return "File " + Text(base_name) + " is not a valid data file";
}

Text UnknownFormatMessage(std::string_view base_name) {
  return "This version of VAQ-DIF does not recognize the data file format of " + Text(base_name);
}

Text TooManyVariablesMessage(std::string_view base_name) {
  return "Too many variables in file " + Text(base_name) + " - cannot translate";
}

Text RefusalMessage(const DataFileRefusal& refusal, std::string_view base_name) {
  switch (refusal.reason) {
    case DataFileRefusal::Reason::kUnknownFormat:
      return UnknownFormatMessage(base_name);
    case DataFileRefusal::Reason::kTooManyVariables:
      return TooManyVariablesMessage(base_name);
    case DataFileRefusal::Reason::kNotValid:
      break;
  }
  return NotValidDataFileMessage(base_name);
}

}  // namespace vaq
