// The current drive. The platform has no drive letters: the current directory
// is drive C unless VAQ_DRIVE names another letter (A to Z, either case).
#pragma once

namespace vaq {

char CurrentDriveLetter();

}  // namespace vaq
