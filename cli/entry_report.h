// The lines that tell what became of one dropped entry.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/outcome.h"

namespace olvex {

// `name` with control bytes spelled out (\n, \t, \r, \xNN, a C1 control
// of UTF-8 as \xc2\xNN, a byte 0x80 to 0x9f that starts or continues no
// UTF-8 or Shift_JIS character as \xNN) and a backslash doubled, so that
// every report stays on one line and a terminal acts on none of a path's
// bytes.
std::string PrintableName(std::string_view name);

// The longest name a message shows whole.
inline constexpr std::size_t kLongestShownName = 160;

// PrintableName, with the middle of a name longer than kLongestShownName
// left out ("..."), so that a message stays about one screen line.
std::string ShownName(std::string_view name);

// "PATH: converted", "PATH: written to PATH.rw", "PATH: skipped (folder)",
// or for a failure "PATH: cannot write: No space left on device"; without a
// line end.
std::string EntryReport(const std::filesystem::path& path, const FileConversion& outcome);

// Whether the entry is told even without --verbose: failures always are.
bool ToldAlways(const FileConversion& outcome);

// "PATH: other links keep the old content", for a converted file with other
// hard links.
std::string OtherLinksReport(const std::filesystem::path& path);

// What a file left beside the target is, for an outcome that left one:
// another program's save, which the user must keep, or a temporary file of
// ours, which they may remove.
std::string LeftReport(const FileConversion& outcome);

// "FOLDER: keeps no mark of the conversion (...); a later run converts its
// files again", for a folder whose file system refused the mark.
std::string UnmarkedReport(const std::string& folder, int error);

}  // namespace olvex
