// File status on POSIX systems, in the attribute bits that a drop reads.
#pragma once

#include <filesystem>

#include "platform/drop_platform.h"

namespace olvex {

// Fills `status` for `path` and returns true, or returns false when neither
// the path nor, for a dangling symbolic link, the link itself can be examined.
// - kAttributeDirectory: a folder, or a symbolic link to one.
// - kAttributeReadOnly: this user may not write it, or it has no write bit at
//   all (so that it reads as read-only to root as well).
// The stamp tells which file the name led to, where it led to one.
bool QueryPosixFileStatus(const std::filesystem::path& path, FileStatus& status);

// The same for an entry that a walk found, which follows no link: a link is
// not followed even for its status, which is then empty, and `link` tells
// it. One look at the entry, where the above takes two for a link.
bool QueryWalkedFileStatus(const std::filesystem::path& path, FileStatus& status, bool& link);

}  // namespace olvex
