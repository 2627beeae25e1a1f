// Copying what a file is besides its bytes onto its replacement, through
// the disk.
#pragma once

#include <filesystem>

#include "files/disk.h"

namespace olvex {

// Gives `to` (the new file that is to become `to_name`) exactly the
// extended attributes of `from` (the file read, `from_name`), ACLs
// included (system.posix_acl_access): each of them is copied, and any other
// that `to` has (one inherited from its folder's default ACL) is removed.
// Returns 0, or the error number of the first attribute that could not be
// read, set or removed.
int CopyExtendedAttributes(Disk& disk, int from, const std::filesystem::path& from_name, int to,
                           const std::filesystem::path& to_name);

// Removes the access ACL that the new file `fd`, which is to become `name`,
// inherited from its folder's default ACL, so that its permission bits
// alone say who may read it.
int DropInheritedAcl(Disk& disk, int fd, const std::filesystem::path& name);

}  // namespace olvex
