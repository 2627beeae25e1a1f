// What became of a text or of a dropped entry: one list, from the verdict on
// a file's bytes (converted, not text, nothing to change) to what the files
// layer, the batch and the reports tell of each entry.
#pragma once

namespace olvex {

enum class Fate {
  // The converted text was put in place.
  kConverted,
  kConvertedToRw,
  // Left alone, as asked: no failure.
  kFolder,
  kDriveRoot,
  kNotText,
  kNothingToChange,
  kRepeat,        // content this drop already converted or wrote, or a NAME.rw it wrote
  kLink,          // a link met in a walk, which a walk does not follow
  kMarkedBefore,  // carries the mark of an earlier conversion, and marks are heeded
  kInterrupted,   // the run was stopped before this file was done
  // Failures: the entry was meant to be converted and was not.
  kNoStatus,              // its status cannot be read (missing, no access)
  kCannotOpen,            // it cannot be opened for reading
  kNotRegularFile,        // a FIFO, a device, a socket
  kCannotRead,            // a read failed part way
  kCannotWrite,           // the new content cannot be made, written or flushed
  kCannotPlace,           // the new content cannot be put in place
  kFolderTakesNoFile,     // the folder refuses the new file beside the target
  kChanged,               // the file changed while being converted
  kOwnerNotKept,          // the new file cannot have the owner or group of the old
  kAttributesNotKept,     // its ACLs or extended attributes cannot be copied
  kRwIsLink,              // NAME.rw is a symbolic link, which is never followed
  kTargetWriteProtected,  // NAME.rw exists and may not be written
  kOpenForWriting,        // another program has it open for writing, or opened it meanwhile
};

// True for the outcomes that are failures of the entry.
constexpr bool IsFailure(Fate fate) { return fate >= Fate::kNoStatus; }

}  // namespace olvex
