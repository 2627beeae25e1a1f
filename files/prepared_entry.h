// An entry of a drop converted ahead of its turn, on a worker: its new
// content complete in a file that has no name yet, nothing put in place and
// nothing shared with the rest of the drop touched. At its turn the commit
// queue takes it only if the files still look as they did when it was made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/interruption.h"
#include "files/outcome.h"
#include "files/prepare_conversion.h"
#include "files/replacement_file.h"
#include "files/walked_root.h"

namespace olvex {

struct PreparedEntry {
  bool read_only = false;  // the status it was made for
  FileConversion outcome;
  // Converted: the new content, waiting to be put in place.
  std::unique_ptr<ReplacementFile> file;
  // What the file read looked like; a zero identity when none was opened.
  FileStamp source{};
  // For a write-protected file: its NAME.rw, as it was before the file was
  // read.
  bool rw_exists = false;
  FileStamp rw{};
  // Converted (POSIX): the file that the new content replaces, held by a
  // handle that reads nothing, so that whoever lets go of this last frees
  // the old content's blocks, which takes long, rather than the turn that
  // puts the new content in place.
  std::shared_ptr<const void> replaced;
  // Left to its turn because its new content had a name from the start.
  bool named_early = false;
};

// Converts `path` as the commit queue would at its turn, but without
// looking at what the drop made so far (the queue does that at the turn).
// A file larger than `most_bytes` is left undone (Interrupted), and so is
// one under way when `interruption` asks to stop, and one whose new content
// would have a name before its turn. `folders`, where given, are this
// thread's folders of the entries before. Throws nothing.
PreparedEntry PrepareEntry(Disk& disk, const WriteOptions& options,
                           const std::filesystem::path& path, bool read_only,
                           const WalkedRoot& beneath, Interruption* interruption,
                           std::uint64_t most_bytes, FolderCache* folders = nullptr);
#ifndef _WIN32
// The same for an entry whose status was not read: the file opened tells
// whether it is write-protected, as the drop's status would (no write bit,
// or none for this user), so that no look at its name comes first.
PreparedEntry PrepareEntryAsOpened(Disk& disk, const WriteOptions& options,
                                   const std::filesystem::path& path, const WalkedRoot& beneath,
                                   Interruption* interruption, std::uint64_t most_bytes,
                                   FolderCache* folders = nullptr);
#endif

}  // namespace olvex
