// Paths that the test run hands over from the build machine.
#pragma once

#include <filesystem>
#include <string>

namespace olvex::testing {

// A path as CTest wrote it: an absolute POSIX path is reached under Wine's
// drive Z:, which maps the host's root.
std::filesystem::path WindowsPathFromHost(const std::string& path);

// Paths of this build, fixed when the tests were compiled.
std::filesystem::path OlvexExePath();
std::filesystem::path ManifestSourcePath();
// OLVEX_SCREENSHOTS when set, else the build's screenshots folder.
std::filesystem::path ScreenshotPath();

}  // namespace olvex::testing
