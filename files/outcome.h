// What became of one file, or of one entry of a drop: one list of outcomes
// for the conversion of a file, the commit queue, the batch and the reports.
#pragma once

#include <filesystem>

#include "conversion/convert.h"

namespace olvex {

enum class Fate {
  // The converted text was put in place.
  Converted,
  ConvertedToRw,
  // Left alone, as asked: no failure.
  Folder,
  DriveRoot,
  NotText,
  NothingToChange,
  Repeat,        // content this drop already converted or wrote, or a NAME.rw it wrote
  Link,          // a link met in a walk, which a walk does not follow
  MarkedBefore,  // carries the mark of an earlier conversion, and marks are heeded
  Interrupted,   // the run was stopped before this file was done
  // Failures: the entry was meant to be converted and was not.
  NoStatus,              // its status cannot be read (missing, no access)
  CannotOpen,            // it cannot be opened for reading
  NotRegularFile,        // a FIFO, a device, a socket
  CannotRead,            // a read failed part way
  CannotWrite,           // the new content cannot be made, written or flushed
  CannotPlace,           // the new content cannot be put in place
  FolderTakesNoFile,     // the folder refuses the new file beside the target
  Changed,               // the file changed while being converted
  OwnerNotKept,          // the new file cannot have the owner or group of the old
  AttributesNotKept,     // its ACLs or extended attributes cannot be copied
  RwIsLink,              // NAME.rw is a symbolic link, which is never followed
  TargetWriteProtected,  // NAME.rw exists and may not be written
  OpenForWriting,        // another program has it open for writing, or opened it meanwhile
};

// True for the outcomes that are failures of the entry.
constexpr bool IsFailure(Fate fate) { return fate >= Fate::NoStatus; }

struct FileConversion {
  Fate fate = Fate::CannotOpen;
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
    if (fate == Fate::Converted) return Converted;
    if (fate == Fate::ConvertedToRw) return ConvertedToRw;
    return NotConverted;
  }
  friend bool operator==(const FileConversion&, const FileConversion&) = default;
};

}  // namespace olvex
