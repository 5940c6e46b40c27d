/*
 * Walks a directory once, turning regular files into DOS entries and keeping the first of each
 * until the limit.
 */
#include "services/listing/listing.h"

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "services/files/dos_name.h"

namespace vaq {

std::vector<Text> ListDirectoryEntries(const std::filesystem::path& directory, int limit) {
  std::vector<Text> entries;
  // The loop checks the limit only after adding an entry, so zero would otherwise yield one.
  if (limit <= 0) return entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return entries;
  std::set<Text> seen;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::directory_entry& file = *it;
    // Kept apart from ec, so one file's failed type query skips that file without ending the walk.
    std::error_code type_ec;
    // A link to a regular file counts as that file; a broken link does not.
    if (!file.is_regular_file(type_ec) || type_ec) continue;
    std::optional<Text> entry = DosDirectoryEntry(file.path().filename().native());
    // Compares converted entries, so a.txt after A.TXT is skipped and doesn't count toward the
    // limit.
    if (!entry || !seen.insert(*entry).second) continue;
    entries.push_back(std::move(*entry));
    if (static_cast<int>(entries.size()) >= limit) break;
  }
  return entries;
}

}  // namespace vaq
