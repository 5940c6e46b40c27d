/*
 * Words a failed translation as one line of text, in two vocabularies. One speaks of drives, disks
 * and base names, chosen by error number or by refusal reason. The other, SystemTermsMessage,
 * names the output path and the system's reason: it uses the errno it is given if that maps to the
 * error number, else the usual one for the number, and with neither it blames the content of the
 * data file. No state is kept, but that function looks at the output path on disk when called.
 */
#include "translator/engine/translation_messages.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/numbers/numbers.h"

namespace vaq {
namespace {

// errno as a failing step left it is the reason behind a numbered error only
// when it maps to that number.
bool ExplainsNumber(int errno_value, int number) {
  if (errno_value == 0) return false;
  // The caller does not say which access failed, and the mapping depends on it, so each kind is
  // tried.
  for (DiskAccess access : {DiskAccess::kOpen, DiskAccess::kCreate, DiskAccess::kRead,
                            DiskAccess::kWrite, DiskAccess::kDelete}) {
    if (DiskErrorNumber(errno_value, access) == number) return true;
  }
  return false;
}

// The system error a numbered disk error stands for, when errno was lost (a
// name longer than the folder takes is refused before any system call).
int UsualReason(int number) {
  switch (number) {
    case kDiskFull:
    case kTooManyFiles:
      return ENOSPC;
    case kDiskWriteProtect:
      return EROFS;
    case kDiskNotReady:
      return ENXIO;
    case kDiskMediaError:
      return EIO;
    case kFileNotFound:
      return ENOENT;
    case kBadFileName:
      return ENAMETOOLONG;
    case kDeviceUnavailable:
      return EACCES;
    default:
      // Zero tells SystemTermsMessage that no system error lies behind the number.
      return 0;
  }
}

}  // namespace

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
      // Leaves the switch for the return below it, which gives the not valid message.
      break;
  }
  return NotValidDataFileMessage(base_name);
}

std::string SystemTermsMessage(int number, int errno_value, FailedStep step,
                               const std::filesystem::path& output) {
  const std::string out = output.empty() ? "standard output" : output.lexically_normal().string();
  struct stat info;
  // lstat does not follow links, so a link to a directory is reported as not a regular file. info
  // is filled only when exists is true, so test exists before reading it.
  const bool exists = !output.empty() && ::lstat(output.c_str(), &info) == 0;
  if (step == FailedStep::kCreate && number == kFileAlreadyExists) {
    // Only a regular file is ever replaced.
    return out + (exists && S_ISDIR(info.st_mode) ? " is a directory" : " is not a regular file");
  }
  // With kDiskFull and an errno of 0, the reason becomes ENOSPC; an errno that maps to another
  // number is likewise passed over.
  const int reason = ExplainsNumber(errno_value, number) ? errno_value : UsualReason(number);
  if (reason == 0) {
    // Not a failure of the system: the data file holds what cannot be translated.
    return "cannot translate the data file: " + std::string(ErrorText(number)) + " (error " +
           std::to_string(number) + ")";
  }
  const std::string why = std::generic_category().message(reason);
  switch (step) {
    case FailedStep::kRead:
      return "cannot read the data file: " + why;
    case FailedStep::kCreate:
      // Only an existing regular file is said to be replaced; a new path, or standard output, gets
      // "cannot create".
      return (exists && S_ISREG(info.st_mode) ? "cannot replace " : "cannot create ") + out + ": " +
             why;
    case FailedStep::kWrite:
      // Write failures are worded after the switch, where standard output needs the extra "to".
      break;
  }
  return (output.empty() ? "cannot write to " : "cannot write ") + out + ": " + why;
}

}  // namespace vaq
