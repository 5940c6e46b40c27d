// The normalisation of a chosen data-file name.
#include "translator/names/normalise_name.h"

#include <gtest/gtest.h>

#include <utility>

namespace vaq {
namespace {

// Bytes up to the blank (32) are dropped wherever they stand, and only a to z are raised. The
// neighbours of the letter ranges (@ [ ` {) and bytes from 127 up pass unchanged.
TEST(NormaliseName, DropsBlanksAndControlsAndUpperCases) {
  // The explicit length keeps the zero byte in the input, which would otherwise end the literal.
  const std::pair<Text, Text> cases[] = {
      {"abz     ", "ABZ"},      {"AB      ", "AB"},
      {"a b\tc", "ABC"},        {Text("\x01q\x1f\x20", 4), "Q"},
      {Text("\0x", 2), "X"},    {"a{\x7f\x80\xff", "A{\x7f\x80\xff"},
      {"@[`", "@[`"},           {"", ""},
      {"Mixed.Df", "MIXED.DF"},
  };
  for (const auto& [text, result] : cases) {
    EXPECT_EQ(NormaliseName(text), result) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vaq
