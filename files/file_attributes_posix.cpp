#include "files/file_attributes_posix.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <vector>

namespace olvex {

namespace {

// Calls `get(buffer, size)` until the buffer holds the whole answer, as the
// attribute may grow between asking for its size and reading it.
template <typename Get>
int ReadWhole(Get get, std::vector<char>& buffer) {
  // Most files have few attributes, if any: one call tells them.
  buffer.resize(1024);
  if (const ssize_t got = get(buffer.data(), buffer.size()); got >= 0) {
    buffer.resize(static_cast<std::size_t>(got));
    return 0;
  }
  if (errno != ERANGE) return errno;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno;
    buffer.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

// The names of the attributes of `fd`, each ending in NUL; none where the
// file system has no attributes.
int ListNames(int fd, std::vector<char>& names) {
  const int error =
      ReadWhole([fd](char* list, std::size_t size) { return ::flistxattr(fd, list, size); }, names);
  // No attributes here (ENOTSUP), or no attribute calls at all (ENOSYS, a
  // FUSE file system without them): nothing to keep.
  const bool none = error == ENOTSUP || error == ENOSYS;
  if (none) names.clear();
  return none ? 0 : error;
}

bool Listed(const std::vector<char>& names, const std::string& name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string listed(names.data() + at);
    if (listed == name) return true;
    at += listed.size() + 1;
  }
  return false;
}

}  // namespace

int DropInheritedAcl(int fd) {
  if (::fremovexattr(fd, "system.posix_acl_access") == 0) return 0;
  return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
}

int CopyExtendedAttributes(int from, int to) {
  try {
    std::vector<char> names;
    if (const int error = ListNames(from, names); error != 0) return error;
    std::vector<char> inherited;
    if (const int error = ListNames(to, inherited); error != 0) return error;
    for (std::size_t at = 0; at < inherited.size();) {
      const std::string name(inherited.data() + at);
      at += name.size() + 1;
      if (!Listed(names, name) && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
        return errno;
      }
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
      const std::string name(names.data() + at);
      at += name.size() + 1;
      if (const int error = ReadWhole(
              [&](char* data, std::size_t size) {
                return ::fgetxattr(from, name.c_str(), data, size);
              },
              value);
          error != 0) {
        if (error == ENODATA) continue;  // removed since it was listed
        return error;
      }
      if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
    }
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace olvex
