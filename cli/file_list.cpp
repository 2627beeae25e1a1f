/*
 * Collects bytes into a name that carries over from one read to the next, so a name cut by the
 * buffer's end still arrives whole.
 */
#include "cli/file_list.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace olvex {

bool ReadNameList(int fd, bool null_separated, const std::function<void(std::string_view)>& take) {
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
        // Two separators in a row leave `name` empty here, so nothing is handed on.
        name += buffer[i];
      } else if (!name.empty()) {
        take(name);
        name.clear();
      }
    }
  }
  if (!name.empty()) take(name);
  return true;
}

}  // namespace olvex
