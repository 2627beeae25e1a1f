// Public interface of the conversion core: the tab-width conversion of a
// text, and the result that the conversion of a file reports. No file or
// window code, no exceptions.
#pragma once

#include <string>

namespace olvex {

// Re-expresses whitespace laid out for 8-column tab stops at 4-column stops.
// Returns 0 when `text` now holds the converted text, 1 when there is nothing
// to write (a byte that is not text, or `force` is 0 and nothing changed);
// on 1 the text is left exactly as it was.
int ConvertTabs(std::string& text, int force);

// What the conversion of one file wrote out; a larger value means more to
// report.
enum ConversionResult { NotConverted = 0, Converted = 1, ConvertedToRw = 2 };

}  // namespace olvex
