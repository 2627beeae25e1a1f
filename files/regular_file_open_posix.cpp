#include "files/regular_file_open_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/unique_fd_posix.h"

namespace olvex {

int OpenRegularFileToRead(int folder, const char* name, struct stat& st) {
  const UniqueFd handle(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!handle.valid()) return -1;
  if (::fstat(handle.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = 0;
    return -1;
  }
  // Reopened through the handle: the same inode, whatever the name now
  // holds. O_NOATIME where this user may ask it.
  const std::string same = "/proc/self/fd/" + std::to_string(handle.get());
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(same.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(same.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) errno = 0;  // no /proc: the handle cannot be reopened
  return fd;
}

}  // namespace olvex
