// Plain transcriptions of the conversion rules, for comparing against the
// real code: slow, obvious, and kept out of the product.
#pragma once

#include <optional>
#include <string>

namespace olvex::reference {

// The two passes, literally: expand at 8 columns into placeholders (0x08),
// then re-tab the placeholders at 4 columns. Reads up to the first NUL.
int ConvertTabs(std::string& text, int force);

// Each CR LF pair becomes LF, in one pass from left to right.
std::string CollapseCrLf(const std::string& text);

// What a file with these bytes is rewritten to, or nothing when it is left alone.
std::optional<std::string> ConvertFileBytes(const std::string& file);

}  // namespace olvex::reference
