// The --verbose line that tells what became of one dropped entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "batch/drop_batch.h"

namespace olvex {

// `name` with control bytes spelled out (\n, \t, \r, \xNN), so that every
// report stays on one line whatever bytes a path holds.
std::string PrintableName(std::string_view name);

// "PATH: converted", "PATH: written to PATH.rw", "PATH: skipped (folder)", ...
// without a line end.
std::string EntryReport(const std::filesystem::path& path, EntryFate fate);

}  // namespace olvex
