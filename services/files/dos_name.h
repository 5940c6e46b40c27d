// DOS 8.3 names on a POSIX directory.
//
// A DOS name is parsed and checked before it is used, so that a refused name
// never reaches the file system as a path; a parsed name is then matched
// case-insensitively against the files of a directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/text/text.h"

namespace vaq {

// A parsed DOS name in upper case: base 1-8 characters, extension 0-3.
struct DosName {
  Text base;
  Text extension;
  // "BASE.EXT", or "BASE" when the extension is empty: the host name to
  // create when no file of this name exists yet.
  Text FileName() const { return extension.empty() ? base : base + "." + extension; }
  bool operator==(const DosName&) const = default;
};

// True for a character DOS accepts in a name or extension: letters, digits and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~. Blanks, control codes, codes above 126
// (host names are UTF-8, not code page 437), and . " * + , / : ; < = > ? [ \ ] |
// are refused.
bool IsDosNameCharacter(char c);

// Parses a name as a program gives it: an optional drive prefix (only
// `drive_letter` followed by ":", either case), then a base name of at most 8
// characters before a "." and an extension after it, of which the first 3
// characters count. Without a ".", the first 8 characters form the base name
// and the next 3 the extension; further characters are ignored. Every
// character, counted or not, must be a DOS name character; the base name must
// not be empty. nullopt when the name is refused.
std::optional<DosName> ParseDosName(std::string_view name, char drive_letter);

// The 12-character directory entry of a host file name that is a valid DOS
// name: "ab.df" -> "AB      .DF ", "readme" -> "README  .   ". nullopt for dot
// files, names that are too long, a "." with no extension after it, or a
// refused character.
std::optional<Text> DosDirectoryEntry(std::string_view host_file_name);

// The host name of the file named `name` in `directory`, matched
// case-insensitively: a regular file before anything else of such a name,
// and within each kind an exact (upper-case) match first, otherwise the
// byte-wise smallest of the names that match. nullopt when there is none (the
// name to create is then name.FileName()) or the directory cannot be read.
std::optional<std::string> FindDosFile(const std::filesystem::path& directory, const DosName& name);

// FindDosFile, or the upper-case name to create when there is no such file.
std::string DosHostName(const std::filesystem::path& directory, const DosName& name);

}  // namespace vaq
