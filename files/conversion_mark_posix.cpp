#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "files/conversion_mark.h"

namespace olvex {

int PutConversionMark(NativeHandle file, const char* version) {
  if (::fsetxattr(file, kConversionMark, version, std::strlen(version), 0) == 0) return 0;
  // Both spellings of "not supported" exist; callers need only one.
  return errno == EOPNOTSUPP ? ENOTSUP : errno;
}

bool HasConversionMark(NativeHandle file) {
  return ::fgetxattr(file, kConversionMark, nullptr, 0) >= 0;
}

}  // namespace olvex
