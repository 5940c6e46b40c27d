// Names of staging temporaries that tell who wrote them, and the sweep that
// removes those whose writer has died (killed, or the machine lost power).
//
// A temporary is named ".NAME.vaq-TAG-PID-START-XXXXXX": TAG is 8 hex digits
// that stand for this machine's boot and process namespace, PID the writing
// process and START its start time (clock ticks after boot, from
// /proc/PID/stat), so a reused process number is never taken for the
// writer. NAME is shortened so that the whole name fits the folder's longest
// name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vaq {

// The temporary's name for final_name, without its 6 random characters
// (the caller appends them); at most name_max - 6 bytes long.
std::string TemporaryNamePrefix(std::string_view final_name, std::size_t name_max);

// Removes, in the folder open as folder_fd, the temporaries whose writer no
// longer runs. A writer of this boot and namespace is looked up exactly; a
// temporary from another boot, machine or namespace is removed only once it
// has not changed for a while or dates from before this boot. Files of a
// running writer, and every other file, are left alone. Runs once per folder
// (its device and inode) per process; never raises. Safe from any thread.
void SweepDeadTemporaries(int folder_fd);

// For tests: whether a temporary of that name belongs to a writer that is
// known to have ended (false for other names).
bool WriterHasEnded(std::string_view temporary_name);

}  // namespace vaq
