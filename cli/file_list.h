// The entries of a --files-from list: one a line, or each ending in NUL.
#pragma once

#include <functional>
#include <string_view>

namespace olvex {

// Reads the list from `fd` to its end and hands each of its names to `take`,
// in order; an empty name is no entry, and the last needs no separator
// after it. False with errno set when reading failed.
bool ReadNameList(int fd, bool null_separated, const std::function<void(std::string_view)>& take);

}  // namespace olvex
