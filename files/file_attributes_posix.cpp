#include "files/file_attributes_posix.h"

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
  if (const std::ptrdiff_t got = get(buffer.data(), buffer.size()); got >= 0) {
    buffer.resize(static_cast<std::size_t>(got));
    return 0;
  }
  if (errno != ERANGE) return errno;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::ptrdiff_t size = get(nullptr, 0);
    if (size < 0) return errno;
    buffer.resize(static_cast<std::size_t>(size));
    const std::ptrdiff_t got = get(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

// The names of the attributes of `fd`, named `name`, each ending in NUL;
// none where the file system has no attributes.
int ListNames(Disk& disk, int fd, const std::filesystem::path& name, std::vector<char>& names) {
  const int error = ReadWhole(
      [&](char* list, std::size_t size) { return disk.ListAttributes(fd, name, list, size); },
      names);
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

int DropInheritedAcl(Disk& disk, int fd, const std::filesystem::path& name) {
  if (disk.RemoveAttribute(fd, name, "system.posix_acl_access")) return 0;
  return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
}

int CopyExtendedAttributes(Disk& disk, int from, const std::filesystem::path& from_name, int to,
                           const std::filesystem::path& to_name) {
  try {
    std::vector<char> names;
    if (const int error = ListNames(disk, from, from_name, names); error != 0) return error;
    std::vector<char> inherited;
    if (const int error = ListNames(disk, to, to_name, inherited); error != 0) return error;
    for (std::size_t at = 0; at < inherited.size();) {
      const std::string name(inherited.data() + at);
      at += name.size() + 1;
      if (!Listed(names, name) && !disk.RemoveAttribute(to, to_name, name.c_str()) &&
          errno != ENODATA) {
        return errno;
      }
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
      const std::string name(names.data() + at);
      at += name.size() + 1;
      if (const int error = ReadWhole(
              [&](char* data, std::size_t size) {
                return disk.GetAttribute(from, from_name, name.c_str(), data, size);
              },
              value);
          error != 0) {
        if (error == ENODATA) continue;  // removed since it was listed
        return error;
      }
      if (!disk.SetAttribute(to, to_name, name.c_str(), value.data(), value.size())) return errno;
    }
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace olvex
