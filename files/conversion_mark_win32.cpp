#include <cerrno>

#include "files/disk.h"

namespace olvex {

// The Windows program converts whatever is dropped on it, every time: it
// neither leaves nor reads a mark.
int SystemDisk::SetConversionMark(NativeHandle, const std::filesystem::path&, const char*) {
  return ENOTSUP;
}
MarkLook SystemDisk::LookForConversionMark(NativeHandle, const std::filesystem::path&) {
  return MarkLook::kUnmarked;
}

}  // namespace olvex
