#include "cli/file_list.h"

#include <unistd.h>

#include <cerrno>

namespace olvex {

bool ReadNameList(int fd, bool null_separated, std::vector<std::string>& names) {
  const char separator = null_separated ? '\0' : '\n';
  std::string name;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != separator) {
        name += buffer[i];
      } else if (!name.empty()) {
        names.push_back(std::move(name));
        name.clear();
      }
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return true;
}

}  // namespace olvex
