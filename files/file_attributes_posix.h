// Copying what a file is besides its bytes onto its replacement.
#pragma once

namespace olvex {

// Gives `to` exactly the extended attributes of `from`, ACLs included
// (system.posix_acl_access): each of them is copied, and any other that `to`
// has (one inherited from its folder's default ACL) is removed. Returns 0,
// or the error number of the first attribute that could not be read, set or
// removed.
int CopyExtendedAttributes(int from, int to);

// Removes the access ACL that a new file inherited from its folder's default
// ACL, so that its permission bits alone say who may read it.
int DropInheritedAcl(int fd);

}  // namespace olvex
