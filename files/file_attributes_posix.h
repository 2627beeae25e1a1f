// Copying what a file is besides its bytes onto its replacement.
#pragma once

namespace olvex {

// Copies every extended attribute of `from` to `to`, ACLs included
// (system.posix_acl_access). Returns 0, or the error number of the first
// attribute that could not be read or set.
int CopyExtendedAttributes(int from, int to);

}  // namespace olvex
