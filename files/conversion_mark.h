// The mark the olvex command leaves on each file it writes: an extended
// attribute that says the file already has the 4-column layout. Converting
// such a file again would double its indentation once more, so a later run
// leaves it alone. It is set and read through the Disk
// (SetConversionMark, HasConversionMark).
#pragma once

namespace olvex {

// The attribute's name; its value is the writer's version.
inline constexpr char kConversionMark[] = "user.olvex";

}  // namespace olvex
