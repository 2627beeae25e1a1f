// The handling of one drop: confirmation, conversion of every candidate entry
// in drop order, and the summary.
#pragma once

#include <cstddef>
#include <filesystem>

#include "files/commit_queue.h"
#include "files/disk.h"
#include "files/outcome.h"
#include "files/replacement_file.h"
#include "platform/drop_platform.h"

namespace olvex {

class DropObserver {
 public:
  virtual ~DropObserver() = default;
  // Called once per entry of the conversion pass, in drop order, once what
  // became of it is final.
  virtual void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
                       const FileConversion& outcome) = 0;
  // Files were put in place in `folder`, but the folder could not be
  // flushed: they may not last through a crash.
  virtual void OnFolderNotFlushed(const std::filesystem::path& folder, int error) = 0;
};

struct DropOptions {
  WriteOptions write;
  WaitLimits limits;
  Disk* disk = nullptr;  // the system's own when null
  // Workers that convert files ahead of their turn; 1: every file at its
  // turn, on the calling thread. The outcomes are the same either way.
  unsigned jobs = 1;
};

// How the drop ended, for the command's exit status.
struct DropSummary {
  bool confirmed = false;
  bool interrupted = false;  // stopped before its end: no summary was shown
  std::size_t handled = 0;   // entries whose outcome was told
  std::size_t converted = 0;
  std::size_t failed = 0;
  // Folders that took new files but could not be flushed: a failure of
  // the run, as those files may not last through a crash.
  std::size_t folders_unflushed = 0;
  bool wrote_rw = false;  // some output went to a NAME.rw
};

// Runs one whole drop against `platform`. `observer` may be null.
DropSummary HandleDrop(DropPlatform& platform, DropObserver* observer = nullptr,
                       const DropOptions& options = {});

}  // namespace olvex
