#include "services/terminal/cell_style.h"

#include <gtest/gtest.h>

namespace vaq {
namespace {

struct StyleCase {
  std::uint8_t attribute;
  ColorMode mode;
  CellStyle expected;
};

CellStyle Style(int fg, int bg, bool bold = false, bool blink = false, bool reverse = false,
                bool hidden = false) {
  return CellStyle{fg, bg, bold, blink, reverse, hidden};
}

class StyleForTest : public testing::TestWithParam<StyleCase> {};

TEST_P(StyleForTest, MapsAttribute) {
  const StyleCase& c = GetParam();
  const CellStyle got = StyleFor(c.attribute, c.mode);
  EXPECT_EQ(got.foreground, c.expected.foreground);
  EXPECT_EQ(got.background, c.expected.background);
  EXPECT_EQ(got.bold, c.expected.bold);
  EXPECT_EQ(got.blink, c.expected.blink);
  EXPECT_EQ(got.reverse, c.expected.reverse);
  EXPECT_EQ(got.hidden, c.expected.hidden);
}

constexpr ColorMode k16 = ColorMode::kSixteen;
constexpr ColorMode k8 = ColorMode::kEight;
constexpr ColorMode kMono = ColorMode::kMonochrome;

INSTANTIATE_TEST_SUITE_P(
    Attributes, StyleForTest,
    testing::Values(
        // Sixteen colours: PC blue 1 is ANSI 4, red 4 is ANSI 1, brown 6 is 3.
        StyleCase{0x07, k16, Style(7, 0)}, StyleCase{0x70, k16, Style(0, 7)},
        StyleCase{0x01, k16, Style(4, 0)}, StyleCase{0x04, k16, Style(1, 0)},
        StyleCase{0x06, k16, Style(3, 0)},
        // Bright foregrounds in bold as well: the bright colours alone hardly
        // differ from the normal ones on some terminals.
        StyleCase{0x0E, k16, Style(11, 0, true)}, StyleCase{0x09, k16, Style(12, 0, true)},
        StyleCase{0x1F, k16, Style(15, 4, true)}, StyleCase{0x8F, k16, Style(15, 0, true, true)},
        StyleCase{0x08, k16, Style(8, 0, true)},
        // Foreground equal to background: only the background shows.
        StyleCase{0x00, k16, Style(7, 0, false, false, false, true)},
        StyleCase{0x77, k16, Style(0, 7, false, false, false, true)},
        StyleCase{0x80, k16, Style(7, 0, false, false, false, true)},
        // Eight colours: bright foregrounds are the base colour in bold.
        StyleCase{0x0F, k8, Style(7, 0, true)}, StyleCase{0x08, k8, Style(0, 0, true)},
        StyleCase{0x8E, k8, Style(3, 0, true, true)}, StyleCase{0x70, k8, Style(0, 7)},
        StyleCase{0x00, k8, Style(7, 0, false, false, false, true)},
        StyleCase{0x24, k8, Style(1, 2)},
        // Monochrome: a background is a highlight, bright is bold.
        StyleCase{0x07, kMono, Style(-1, -1)},
        StyleCase{0x70, kMono, Style(-1, -1, false, false, true)},
        StyleCase{0x0F, kMono, Style(-1, -1, true)},
        StyleCase{0x8F, kMono, Style(-1, -1, true, true)},
        StyleCase{0x1F, kMono, Style(-1, -1, true, false, true)},
        StyleCase{0x02, kMono, Style(-1, -1)},
        StyleCase{0x00, kMono, Style(-1, -1, false, false, false, true)},
        StyleCase{0x77, kMono, Style(-1, -1, false, false, true, true)}));

TEST(ChooseColorMode, FollowsTerminalAndNoColor) {
  EXPECT_EQ(ChooseColorMode(true, 256, 65536, false), ColorMode::kSixteen);
  EXPECT_EQ(ChooseColorMode(true, 16, 256, false), ColorMode::kSixteen);
  EXPECT_EQ(ChooseColorMode(true, 16, 64, false), ColorMode::kEight);  // too few pairs
  EXPECT_EQ(ChooseColorMode(true, 8, 64, false), ColorMode::kEight);
  EXPECT_EQ(ChooseColorMode(true, 8, 32, false), ColorMode::kMonochrome);
  EXPECT_EQ(ChooseColorMode(false, -1, -1, false), ColorMode::kMonochrome);
  EXPECT_EQ(ChooseColorMode(true, 256, 65536, true), ColorMode::kMonochrome);
}

}  // namespace
}  // namespace vaq
