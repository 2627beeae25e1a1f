// The one form in which a path reaches the Windows file calls: absolute and
// extended ("\\?\C:\..." or "\\?\UNC\server\share\..."), so that neither the
// 260-character limit nor the system's trimming of names applies.
#pragma once

#include <filesystem>

namespace olvex {

// `path` as dropped, in its extended form. A relative, drive-relative or
// rooted path starts from the current directory that GetFullPathNameW
// reports; "." and ".." are resolved by name, and every other name is kept
// as it is, trailing dots and spaces included, since it is the name of the
// dropped entry. A path that is already extended, or a device path
// ("\\.\..."), is returned as it is; an empty one, or one whose start cannot
// be found, gives an empty path.
std::filesystem::path ExtendedPath(const std::filesystem::path& path);

}  // namespace olvex
