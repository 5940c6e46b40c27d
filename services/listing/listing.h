// The directory listing: the files of a directory as DOS directory entries.
//
// The platform has no directory search by file control block, so this yields,
// for every regular file of a directory whose name is a valid DOS 8.3 name,
// its 12-character entry: 8 name characters, a period and 3 extension
// characters, each part blank-filled, in upper case, in the order the
// directory gives them. Dot files, directories, longer names and names with a
// character DOS refuses are not entries. Of names that differ only in case,
// only the first is an entry (DOS names are case-blind).
#pragma once

#include <filesystem>
#include <vector>

#include "services/text/text.h"

namespace vaq {

// The directory search examines at most this many entries.
constexpr int kMaxListedEntries = 99;

// At most `limit` entries; an unreadable directory gives those read so far
// (none when it cannot be opened).
std::vector<Text> ListDirectoryEntries(const std::filesystem::path& directory,
                                       int limit = kMaxListedEntries);

}  // namespace vaq
