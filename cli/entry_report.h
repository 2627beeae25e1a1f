// The lines that tell what became of one dropped entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "files/outcome.h"

namespace olvex {

// `name` with control bytes spelled out (\n, \t, \r, \xNN), so that every
// report stays on one line whatever bytes a path holds.
std::string PrintableName(std::string_view name);

// "PATH: converted", "PATH: written to PATH.rw", "PATH: skipped (folder)",
// or for a failure "PATH: cannot write: No space left on device"; without a
// line end.
std::string EntryReport(const std::filesystem::path& path, const FileConversion& outcome);

// Whether the entry is told even without --verbose: failures always are.
bool ToldAlways(const FileConversion& outcome);

// "PATH: other links keep the old content", for a converted file with other
// hard links.
std::string OtherLinksReport(const std::filesystem::path& path);

}  // namespace olvex
