#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "files/conversion_mark.h"
#include "files/disk.h"

namespace olvex {

int SystemDisk::SetConversionMark(NativeHandle file, const std::filesystem::path&,
                                  const char* version) {
  if (::fsetxattr(file, kConversionMark, version, std::strlen(version), 0) == 0) return 0;
  // Both spellings of "not supported" exist; callers need only one.
  return errno == EOPNOTSUPP ? ENOTSUP : errno;
}

bool SystemDisk::HasConversionMark(NativeHandle file, const std::filesystem::path&) {
  return ::fgetxattr(file, kConversionMark, nullptr, 0) >= 0;
}

}  // namespace olvex
