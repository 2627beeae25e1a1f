// The mark the olvex command leaves on each file it writes: an extended
// attribute that says the file already has the 4-column layout. Converting
// such a file again would double its indentation once more, so a later run
// leaves it alone.
#pragma once

#include "files/disk.h"

namespace olvex {

// The attribute's name; its value is the writer's version.
inline constexpr char kConversionMark[] = "user.olvex";

// Marks the open file `file` as written by `version`. 0, or the system's
// reason: ENOTSUP where the file system keeps no such attributes.
int PutConversionMark(NativeHandle file, const char* version);

// Whether the open file `file` carries the mark.
bool HasConversionMark(NativeHandle file);

}  // namespace olvex
