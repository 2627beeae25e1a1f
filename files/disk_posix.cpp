#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "files/disk.h"
#ifdef __linux__
#include "files/group_flush_linux.h"
#endif

namespace olvex {
namespace fs = std::filesystem;

bool SystemDisk::FlushFile(NativeHandle file) { return ::fsync(file) == 0; }

bool SystemDisk::Rename(const fs::path& temp, const fs::path& target) {
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

bool SystemDisk::FlushFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

bool SystemDisk::SameFileSystem(NativeHandle a, NativeHandle b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev;
}

#ifdef __linux__
bool SystemDisk::SharesFlush(NativeHandle file) { return linux_flush::SharesFlush(file); }
bool SystemDisk::FlushFileSystem(NativeHandle file) {
  return !linux_flush::MuchElseUnwritten() && linux_flush::FlushFileSystem(file);
}
bool SystemDisk::WritesSucceeded(NativeHandle file) { return linux_flush::WritesSucceeded(file); }
#else
// Elsewhere no flush of a whole file system is trusted: each file is
// flushed on its own.
bool SystemDisk::SharesFlush(NativeHandle) { return false; }
bool SystemDisk::FlushFileSystem(NativeHandle) { return false; }
bool SystemDisk::WritesSucceeded(NativeHandle file) { return ::fsync(file) == 0; }
#endif

}  // namespace olvex
