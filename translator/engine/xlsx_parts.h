// The parts of a workbook that are the same for every table.
#pragma once

#include <string_view>

namespace vaq {

// xl/theme/theme1.xml: the Office theme.
extern const std::string_view kXlsxTheme;
// xl/styles.xml: the default cell format (0) and the bold headings (1).
extern const std::string_view kXlsxStyles;

}  // namespace vaq
