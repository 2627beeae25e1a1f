// What a drop would write, shown as a unified diff of a file's old and new
// bytes that `patch` turns back into the new bytes exactly.
#pragma once

#include <string>
#include <string_view>

#include "conversion/file_text.h"

namespace olvex {

struct DiffStyle {
  bool color = false;  // git's colours; the CR of a line end then shows as ^M
  int context = 3;     // unchanged lines around each change
};

// The diff from `before` to `after` under the names `old_name` and
// `new_name` (as they are; the diff quotes them where it must), or "" when
// they are equal. The conversion keeps every line
// where it was (it changes no LF, only what is before it), so lines are
// paired by their place; a line whose only change is its line end is a
// change too, and a note before the header says when every LF becomes
// CR LF, which a plain diff shows only as a trailing blank.
std::string UnifiedDiff(std::string_view before, std::string_view after,
                        const std::string& old_name, const std::string& new_name,
                        DiffStyle style = {});

// The drop's decision on `text`; with Fate::kConverted, `converted` holds the bytes
// that the drop would write.
Fate ConvertedText(std::string_view text, std::string& converted);

}  // namespace olvex
