// Drive roots are told by their name alone: a status query is not relied on
// to report them as folders.
#pragma once

#include <filesystem>

namespace olvex {

// True for a name of exactly three characters whose second is ':' and whose
// third is '\' ("C:\"); the first is not examined.
bool IsDriveRoot(const std::filesystem::path& path);

}  // namespace olvex
