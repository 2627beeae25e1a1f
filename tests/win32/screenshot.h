// Screenshots of the X display the windows are on, kept as PNG files of the
// test run.
#pragma once

#include <filesystem>
#include <initializer_list>

#include "platform/win32/win32_api.h"
#include "tests/win32/png_file.h"

namespace olvex::testing {

// The screen area that holds all of `windows`, with a small margin.
RgbImage CaptureWindows(std::initializer_list<HWND> windows);

// Number of distinct colours, to tell a drawn window from an empty area.
std::size_t DistinctColours(const RgbImage& image);

// Folder for the screenshots of this run; created when missing.
std::filesystem::path ScreenshotFolder();

// Captures `windows` once they have painted and writes NAME.png; returns the
// image for checks.
RgbImage SaveScreenshot(const char* name, std::initializer_list<HWND> windows);

}  // namespace olvex::testing
