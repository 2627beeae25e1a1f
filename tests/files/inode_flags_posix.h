// The no-dump inode flag (chattr +d) on a test's file, which the new file
// of a conversion is to keep where the file system has inode flags.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace olvex::testing {

// Whether `file` has the flag, or, with `give`, now has it: false where the
// file system keeps no inode flags.
inline bool NoDumpFlag(const std::filesystem::path& file, bool give = false) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool has = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (has && give && (flags & FS_NODUMP_FL) == 0) {
    flags |= FS_NODUMP_FL;
    has = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return has && (flags & FS_NODUMP_FL) != 0;
}

}  // namespace olvex::testing
