// What an open handle leads to, whatever the file system says of the name
// that opened it: Wine reports no link attribute for its links, so a link is
// known by where its handle ends up, not by the attributes of its name.
#pragma once

#include <filesystem>

#include "files/file_identity.h"

namespace olvex {

// The extended name of the file that `handle` has open, links resolved;
// empty when the system cannot name it (a volume without a drive letter).
std::filesystem::path FinalPath(void* handle);

// The file ID of `handle`'s file.
bool IdentityOfHandle(void* handle, FileIdentity& identity);

// Which file `path` names now, links followed; false when none.
bool IdentityOf(const std::filesystem::path& path, FileIdentity& identity);

// Whether `handle`, opened by `path`, is the file of that very name and not
// one that a link (of the name itself or of a folder on the way) leads to.
bool OpenedByItsOwnName(void* handle, const std::filesystem::path& path);

}  // namespace olvex
