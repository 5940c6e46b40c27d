#include "services/files/dos_text_end.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vaq {
namespace {

// 1Ah, then zeros to the end of the block the text's last byte is in (a
// text that fills its block exactly gets a block of its own for the 1Ah).
TEST(DosTextEnd, FillsTheLastBlockAroundItsBoundaries) {
  const struct {
    std::uint64_t length;
    std::size_t end;
  } cases[] = {
      {0, 128},
      {1, 127},
      {126, 2},
      {127, 1},
      {128, 128},
      {129, 127},
      {255, 1},
      {256, 128},
      {65535, 1},
      {65536, 128},
      {(std::uint64_t{1} << 40) + 127, 1},
      {(std::uint64_t{1} << 40) + 128, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string_view end = DosTextEnd(c.length);
    ASSERT_EQ(end.size(), c.end);
    EXPECT_EQ((c.length + end.size()) % 128, 0u);
    EXPECT_EQ(end.front(), '\x1a');
    EXPECT_EQ(std::string(end.substr(1)), std::string(end.size() - 1, '\0'));
  }
}

}  // namespace
}  // namespace vaq
