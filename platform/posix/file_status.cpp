#include "platform/posix/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace olvex {

namespace {

// The look at the name serves as the drop's look at which file it leads to.
void Stamp(const struct stat& info, FileStatus& status) {
  status.stamped = true;
  status.stamp = {
      .volume = static_cast<std::uint64_t>(info.st_dev),
      .file = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size),
      .modified_ns = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
      .changed_ns = std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec,
      .links = static_cast<std::uint64_t>(info.st_nlink),
  };
}

void SetAttributes(const char* name, const struct stat& info, FileStatus& status) {
  unsigned attributes = 0;
  const bool folder = S_ISDIR(info.st_mode);
  if (folder) attributes |= kAttributeDirectory;
  const bool no_write_bit = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  const bool may_not_write = !no_write_bit && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
  if (no_write_bit || may_not_write) attributes |= kAttributeReadOnly;
  status.attributes = attributes;
}

}  // namespace

bool QueryPosixFileStatus(const std::filesystem::path& path, FileStatus& status) {
  const char* name = path.c_str();
  struct stat info {};
  if (::stat(name, &info) != 0) {
    // A dangling link still has a status of its own; it is then an ordinary
    // entry that the conversion will fail to open.
    if (::lstat(name, &info) != 0) {
      status.error = errno;
      return false;
    }
    status.attributes = 0;
    status.stamped = false;
    return true;
  }
  Stamp(info, status);
  SetAttributes(name, info, status);
  return true;
}

bool QueryWalkedFileStatus(const std::filesystem::path& path, FileStatus& status, bool& link) {
  const char* name = path.c_str();
  struct stat info {};
  if (::lstat(name, &info) != 0) {
    status.error = errno;
    link = false;
    return false;
  }
  link = S_ISLNK(info.st_mode);
  // A link's own status is not what the name leads to.
  status.stamped = false;
  status.attributes = 0;
  if (!link) {
    Stamp(info, status);
    SetAttributes(name, info, status);
  }
  return true;
}

}  // namespace olvex
