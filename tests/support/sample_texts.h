// Texts that the tests lay as users' files, and what a conversion makes of
// them.
#pragma once

#include <string_view>

namespace olvex::testing {

// Changes from its first line: its tab becomes two, each LF a CR LF.
inline constexpr std::string_view kNeedsChange = "if (x)\n\treturn;\n";
inline constexpr std::string_view kNeedsChangeConverted = "if (x)\r\n\t\treturn;\r\n";
// Already converted: nothing to change.
inline constexpr std::string_view kNoChange = "done\r\n";

}  // namespace olvex::testing
