// Files handed to the program on its command line (dropped on its icon or a
// shortcut, or sent with Send To) as a drop, in the form the shell gives a
// window: they then take the same road as files dropped on the window.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace olvex {

// The file names of `command_line` after the program's own, each made a
// full path from the current folder.
std::vector<std::wstring> CommandLineFiles(const wchar_t* command_line);

// A drop handle that lists `paths`, to be released with DragFinish; null for
// an empty list or when no memory is left.
HDROP MakeDrop(const std::vector<std::wstring>& paths);

}  // namespace olvex
