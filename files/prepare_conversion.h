// The conversion of one file up to the point where its new content is
// complete: the commit queue's step before the commit, for a drop and for
// the conversion of a single file alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <unordered_set>

#include "files/file_identity.h"
#include "files/interruption.h"
#include "files/outcome.h"
#include "files/replacement_file.h"
#include "files/walked_root.h"

namespace olvex {

class FolderCache;

using SeenFiles = std::unordered_set<FileIdentity, FileIdentityHash>;

struct Preparation {
  // Where the file is to be skipped: a file of `seen` (a repeat).
  const SeenFiles* seen = nullptr;
  // Asked between pieces; a request stops the conversion (Interrupted).
  Interruption* interruption = nullptr;
  // The walked folder that the file was found beneath, if any.
  WalkedRoot beneath{};
  // A larger file is left undone (Interrupted) once it is open, before
  // anything is read: a worker ahead of the drop's turn takes only files
  // that need little memory and disk space.
  std::uint64_t most_bytes = UINT64_MAX;
  // The folders opened for the entries before, used by this thread alone
  // (POSIX); null: the file opens its own.
  FolderCache* folders = nullptr;
  // The file read is kept open by a handle that reads nothing too, for the
  // caller to take as its hold on the file replaced (POSIX).
  bool keep_look = false;
  // Where set, whether the file is write-protected is not known yet: the
  // file opened tells it, write-protected where this user may not replace
  // it (asked through its folder), and this learns it before anything of
  // the file is read, in place of the `read_only` given (POSIX).
  std::function<void(bool read_only)> status_as_opened{};
};

// Converts `path` into `output` and finishes it. Converted or ConvertedToRw
// means that only output.Commit() is left; any other fate means nothing is
// to be written. `source` learns what the file read looked like. Throws
// nothing.
FileConversion PrepareConversion(const std::filesystem::path& path, bool read_only,
                                 ReplacementFile& output, FileStamp& source,
                                 const Preparation& preparation = {});

}  // namespace olvex
