// The entries of a --files-from list: one a line, or each ending in NUL.
#pragma once

#include <string>
#include <vector>

namespace olvex {

// Reads the list from `fd` to its end and appends its names to `names`; an
// empty name is no entry, and the last needs no separator after it. False
// with errno set when reading failed.
bool ReadNameList(int fd, bool null_separated, std::vector<std::string>& names);

}  // namespace olvex
