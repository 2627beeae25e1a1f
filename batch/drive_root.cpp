/*
 * Compares the path's stored spelling, not normalized, so "C:/" does not match.
 */
#include "batch/drive_root.h"

namespace olvex {

bool IsDriveRoot(const std::filesystem::path& path) {
  const auto& name = path.native();
  return name.size() == 3 && name[1] == ':' && name[2] == '\\';
}

}  // namespace olvex
