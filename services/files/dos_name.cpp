/*
 * Turns names given by a program into checked upper-case base and extension pairs, and matches
 * such pairs against host directory entries without regard to ASCII case. ParseDosName is the
 * gate: the lookup functions take a DosName and check no characters of their own. FindDosFile
 * compares each entry with DosName::FileName(), and DosHostName falls back to that same string
 * when nothing matches. DosDirectoryEntry goes the other way, from a host name to a padded listing
 * entry.
 */
#include "services/files/dos_name.h"

#include <dirent.h>
#include <sys/stat.h>

namespace vaq {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An empty part passes, so callers must test for an empty base themselves.
bool AllNameCharacters(std::string_view part) {
  for (char c : part) {
    if (!IsDosNameCharacter(c)) return false;
  }
  return true;
}

Text UpperText(std::string_view part) {
  Text out(part);
  for (char& c : out) c = Upper(c);
  return out;
}

// Only host is folded; upper must already be in upper case or its letters cannot match.
bool EqualsIgnoringCase(std::string_view host, std::string_view upper) {
  if (host.size() != upper.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (Upper(host[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

bool IsDosNameCharacter(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(ch) != std::string_view::npos;
}

std::optional<DosName> ParseDosName(std::string_view name, char drive_letter) {
  if (name.size() >= 2 && name[1] == ':') {
    // The letter test also refuses a prefix such as "1:" when drive_letter is itself '1'.
    if (Upper(name[0]) != Upper(drive_letter) ||
        !(Upper(name[0]) >= 'A' && Upper(name[0]) <= 'Z')) {
      return std::nullopt;
    }
    name.remove_prefix(2);
  }
  std::size_t dot = name.find('.');
  std::string_view base;
  std::string_view extension;
  if (dot == std::string_view::npos) {
    if (!AllNameCharacters(name)) return std::nullopt;
    base = name.substr(0, 8);
    // "longfilename" gives base LONGFILE and extension NAM; the last letter is checked but
    // dropped.
    extension = name.size() > 8 ? name.substr(8, 3) : std::string_view();
  } else {
    base = name.substr(0, dot);
    std::string_view rest = name.substr(dot + 1);
    // rest is checked before it is cut to three characters, and a second '.' is no name character,
    // so "A.B.C" is refused.
    if (base.size() > 8 || !AllNameCharacters(base) || !AllNameCharacters(rest)) {
      return std::nullopt;
    }
    extension = rest.substr(0, 3);
  }
  // Reached by "", a bare drive prefix and ".TXT".
  if (base.empty()) return std::nullopt;
  return DosName{UpperText(base), UpperText(extension)};
}

std::optional<Text> DosDirectoryEntry(std::string_view host_file_name) {
  std::size_t dot = host_file_name.find('.');
  std::string_view base = host_file_name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : host_file_name.substr(dot + 1);
  // "NAME." is another host file than "NAME", which the DOS name NAME opens.
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && extension.empty()) return std::nullopt;
  if (!AllNameCharacters(base) || !AllNameCharacters(extension)) return std::nullopt;
  Text entry = UpperText(base);
  // The size checks above keep this subtraction, and the one for the extension, from wrapping
  // below zero.
  entry.append(8 - base.size(), ' ');
  entry.push_back('.');
  entry += UpperText(extension);
  entry.append(3 - extension.size(), ' ');
  return entry;
}

std::optional<std::string> FindDosFile(const std::filesystem::path& directory,
                                       const DosName& name) {
  const Text wanted = name.FileName();
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  // A regular file (or a link to one) wins over a directory or device of a
  // name that differs only in case, so the file the listing offers is the
  // file that is opened. Within each kind: the exact name, else the smallest.
  std::optional<std::string> regular;
  std::optional<std::string> other;
  // Makes the result independent of readdir's order: for README, "Readme" beats "readme" because
  // 'R' is the smaller byte, and an exact "README" is never displaced.
  auto better = [&](const std::optional<std::string>& best, std::string_view host) {
    if (!best) return true;
    if (*best == wanted) return false;
    return host == wanted || host < *best;
  };
  while (const dirent* entry = readdir(dir)) {
    std::string_view host(entry->d_name);
    if (!EqualsIgnoringCase(host, wanted)) continue;
    struct stat info;
    // stat follows links, so a dangling link fails here and competes as other.
    const bool is_regular =
        ::stat((directory / std::string(host)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    std::optional<std::string>& best = is_regular ? regular : other;
    if (better(best, host)) best = std::string(host);
  }
  closedir(dir);
  return regular ? regular : other;
}

std::string DosHostName(const std::filesystem::path& directory, const DosName& name) {
  if (auto found = FindDosFile(directory, name)) return *found;
  return name.FileName();
}

}  // namespace vaq
