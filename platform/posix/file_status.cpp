#include "platform/posix/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace olvex {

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
    return true;
  }

  unsigned attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttributeDirectory;
  const bool noWriteBit = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  const bool mayNotWrite = ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
  if (noWriteBit || mayNotWrite) attributes |= kAttributeReadOnly;
  status.attributes = attributes;
  return true;
}

}  // namespace olvex
