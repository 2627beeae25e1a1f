#include "files/regular_file_open_posix.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/unique_fd_posix.h"

namespace olvex {

namespace {

constexpr char kThreadDescriptors[] = "/proc/thread-self/fd/";
constexpr char kProcessDescriptors[] = "/proc/self/fd/";

}  // namespace

std::string DescriptorPath(int fd) { return kThreadDescriptors + std::to_string(fd); }

int OpenRegularFileToRead(int folder, const char* name, struct stat& st, int* look) {
  UniqueFd handle(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!handle.valid()) return -1;
  if (::fstat(handle.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = 0;
    return -1;
  }
  // Reopened through the handle: the same inode, whatever the name now
  // holds. O_NOATIME where this user may ask it.
  const auto reopen = [](const std::string& same) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(same.c_str(), kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(same.c_str(), kFlags);
    return fd;
  };
  int fd = reopen(DescriptorPath(handle.get()));
  // A kernel older than /proc/thread-self, whose threads then all share the
  // process's descriptors.
  if (fd < 0 && errno == ENOENT) fd = reopen(kProcessDescriptors + std::to_string(handle.get()));
  if (fd < 0 && errno == ENOENT) errno = 0;  // no /proc: the handle cannot be reopened
  if (fd >= 0 && look != nullptr) *look = handle.Release();
  return fd;
}

bool UseOwnDescriptorTable() {
#ifdef CLONE_FILES
  // Only where the thread's own descriptors can be reached again by name.
  if (::access(kThreadDescriptors, X_OK) != 0) return false;
  return ::unshare(CLONE_FILES) == 0;
#else
  return false;
#endif
}

}  // namespace olvex
