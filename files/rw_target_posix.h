// NAME.rw, which takes the conversion of a write-protected file: whether it
// may be written, told alike to the drop, which writes it, and to the
// check, which tells what the drop would do.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/outcome.h"

namespace olvex {

struct RwTarget {
  // False when the drop refuses to write it: `refusal` tells why, `error`
  // the system's reason.
  bool may_write = true;
  Fate refusal = Fate::kCannotWrite;
  int error = 0;
  bool exists = false;
  // An earlier run wrote it and it carries the mark: the user may have
  // worked in it since.
  bool marked = false;
  FileStamp stamp{};  // where it exists
};

// Looks at `name` (NAME.rw, whose last part is looked up in `folder`)
// through `disk` without following a link or opening what is not a
// regular file.
RwTarget LookAtRwTarget(Disk& disk, int folder, const std::filesystem::path& name);

// A rename would replace a file that this user may not write: refuse it. A
// file without any write bit counts as write-protected even for root. False
// with errno set: EACCES for a mode, else the system's own reason.
bool MayReplace(Disk& disk, int folder, const std::filesystem::path& name, unsigned mode);

}  // namespace olvex
