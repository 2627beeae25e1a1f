// NAME.rw, which takes the conversion of a write-protected file: whether it
// may be written, told alike to the drop, which writes it, and to the
// check, which tells what the drop would do.
#pragma once

#include <sys/stat.h>

#include <string>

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

// Looks at `leaf` (NAME.rw) in `folder` without following a link or
// opening what is not a regular file.
RwTarget LookAtRwTarget(int folder, const std::string& leaf);

// A rename would replace a file that this user may not write: refuse it. A
// file without any write bit counts as write-protected even for root.
bool MayReplace(int folder, const std::string& leaf, unsigned mode);

}  // namespace olvex
