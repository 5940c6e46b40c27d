#include "services/files/sequential_input.h"

#include <cerrno>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/dos_text_end.h"
#include "services/files/file_reads.h"

namespace vaq {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kMaxItem = 255;
constexpr int kEnd = -1;  // Peek and Next at the end of the input

}  // namespace

SequentialInput::SequentialInput(int fd)
    : fd_(fd), buffer_(new char[kBufferSize]), data_(buffer_.get()) {}

SequentialInput::SequentialInput(std::string_view bytes)
    : fd_(-1), data_(bytes.data()), used_(bytes.size()) {}

// The next byte, or kEnd at the 1Ah marker or the end of the file.
int SequentialInput::Peek() {
  if (position_ == used_) {
    if (end_seen_ || fd_ < 0) return kEnd;
    const ssize_t got =
        ReadFull(fd_, buffer_.get(), kBufferSize, static_cast<off_t>(offset_ + used_));
    if (got < 0) RaiseDiskError(errno, DiskAccess::kRead);
    offset_ += static_cast<long long>(used_);
    used_ = static_cast<std::size_t>(got);
    position_ = 0;
    if (used_ == 0) {
      end_seen_ = true;
      return kEnd;
    }
  }
  const char c = data_[position_];
  if (c == kEndOfFileMarker) {
    end_seen_ = true;
    used_ = position_;  // nothing after the marker is ever read
    return kEnd;
  }
  return static_cast<unsigned char>(c);
}

int SequentialInput::Next() {
  const int c = Peek();
  if (c != kEnd) ++position_;
  return c;
}

void SequentialInput::SkipBlanks() {
  while (Peek() == ' ') ++position_;
}

// Takes one "," or one line end (CR, and a LF right after it), if present.
void SequentialInput::TakeSeparator() {
  const int c = Peek();
  if (c == ',') {
    ++position_;
  } else if (c == '\r') {
    ++position_;
    if (Peek() == '\n') ++position_;
  }
}

Text SequentialInput::ReadItem(bool numeric) {
  // Blanks before the item are skipped, and so is a lone line feed, which
  // neither starts nor ends an item.
  int c = Peek();
  while (c == ' ' || c == '\n') {
    ++position_;
    c = Peek();
  }
  if (c == kEnd) RaiseError(kInputPastEnd);
  Text item;
  if (!numeric && c == '"') {
    ++position_;
    int previous = 0;
    while (item.size() < kMaxItem) {
      c = Next();
      if (c == kEnd) return item;
      if (c == '"') {
        SkipBlanks();
        TakeSeparator();
        return item;
      }
      const bool lone_line_feed = c == '\n' && previous != '\r';
      previous = c;
      if (!lone_line_feed) item.push_back(static_cast<char>(c));
    }
    return item;
  }
  while (item.size() < kMaxItem) {
    c = Peek();
    if (c == kEnd) break;
    if (c == ',' || c == '\r') {
      TakeSeparator();
      break;
    }
    if (numeric && c == ' ') {
      SkipBlanks();
      TakeSeparator();
      break;
    }
    ++position_;
    // A line feed here never follows a carriage return (that one was taken
    // with it): in a text item it is dropped.
    if (!numeric && c == '\n') continue;
    item.push_back(static_cast<char>(c));
  }
  if (!numeric) {
    const std::size_t end = item.find_last_not_of(' ');
    item.resize(end == Text::npos ? 0 : end + 1);
  }
  return item;
}

}  // namespace vaq
