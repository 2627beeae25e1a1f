// The mark the olvex command leaves on each file it writes: an extended
// attribute that says the file already has the 4-column layout. Converting
// such a file again would double its indentation once more, so a later run
// leaves it alone. It is set and read through the Disk
// (SetConversionMark, LookForConversionMark).
#pragma once

namespace olvex {

// The attribute's name; its value is the writer's version.
inline constexpr char kConversionMark[] = "user.olvex";

// What a look for the mark found. A look that fails says nothing: the file
// may have been converted before, so it is not taken as unmarked.
enum class MarkLook {
  kUnmarked,  // no mark, or a file system that keeps none
  kMarked,
  kUnreadable,  // the look failed, errno set
};

}  // namespace olvex
