// The error numbers the outcomes carry, for the errors Windows reports.
#pragma once

#include <windows.h>

namespace olvex {

// ENOENT, EACCES, ENOSPC, ENAMETOOLONG, or EIO for any other error.
int ErrnoOf(DWORD error);

}  // namespace olvex
