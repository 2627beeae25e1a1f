// What became of one file, or of one entry of a drop: one list of outcomes
// for the conversion of a file, the commit queue, the batch and the reports.
#pragma once

#include <cerrno>
#include <filesystem>

#include "conversion/convert.h"
#include "conversion/fate.h"

namespace olvex {

struct FileConversion {
  Fate fate = Fate::kCannotOpen;
  int error = 0;             // the system's error number, where one was met
  bool other_links = false;  // converted, but other hard links keep the old content
  // Converted, and a mark was asked for but the file system kept none: the
  // system's reason.
  int unmarked = 0;
  // Not put in place, and the target lost its old content half-way: the new
  // content is kept in this file (Windows only).
  std::filesystem::path kept{};
  // A temporary file that could not be removed: it stays under this name.
  std::filesystem::path left{};
  // Not empty when `left` holds another program's save of this file, found
  // in the way and kept, rather than a temporary file of ours.
  std::filesystem::path left_save_of{};

  ConversionResult result() const {
    if (fate == Fate::kConverted) return Converted;
    if (fate == Fate::kConvertedToRw) return ConvertedToRw;
    return NotConverted;
  }
  friend bool operator==(const FileConversion&, const FileConversion&) = default;
};

// A failure for want of disk space, descriptors or memory, which other files
// held open or waiting may have caused: it may pass once they are let go.
inline bool ShortOfRoom(const FileConversion& outcome) {
  if (!IsFailure(outcome.fate)) return false;
  switch (outcome.error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

}  // namespace olvex
