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

MarkLook SystemDisk::LookForConversionMark(NativeHandle file, const std::filesystem::path&) {
  if (::fgetxattr(file, kConversionMark, nullptr, 0) >= 0) return MarkLook::kMarked;
  // No such attribute, or a file system without any.
  if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
    return MarkLook::kUnmarked;
  return MarkLook::kUnreadable;
}

}  // namespace olvex
