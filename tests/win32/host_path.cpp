/*
 * Turns host paths, fixed at compile time or given in the environment, into paths that a Windows
 * program can open; the three getters share one conversion.
 */
#include "tests/win32/host_path.h"

#include <algorithm>
#include <cstdlib>

namespace olvex::testing {

std::filesystem::path WindowsPathFromHost(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::filesystem::path(path);
  // For example, /build/a.exe becomes Z:\build\a.exe; a path without a leading slash has already
  // been returned unchanged.
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return std::filesystem::path(windows);
}

std::filesystem::path OlvexExePath() { return WindowsPathFromHost(OLVEX_EXE_PATH); }

std::filesystem::path ManifestSourcePath() { return WindowsPathFromHost(OLVEX_MANIFEST_PATH); }

std::filesystem::path ScreenshotPath() {
  const char* folder = std::getenv("OLVEX_SCREENSHOTS");
  return WindowsPathFromHost(folder != nullptr ? folder : OLVEX_SCREENSHOT_PATH);
}

}  // namespace olvex::testing
