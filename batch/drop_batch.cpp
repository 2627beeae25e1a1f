#include "batch/drop_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "batch/drive_root.h"
#include "batch/drop_messages.h"
#include "batch/drop_workers.h"
#include "files/prepared_entry.h"
#include "files/walked_root.h"

namespace olvex {

namespace {

enum class EntryKind { kFolder, kDriveRoot, kNoStatus, kWritableFile, kReadOnlyFile };

// Folder first, then the drive root name test, as both passes need them.
EntryKind KindOf(const std::filesystem::path& path, bool known, const FileStatus& status) {
  if (known && (status.attributes & kAttributeDirectory) != 0) return EntryKind::kFolder;
  if (IsDriveRoot(path)) return EntryKind::kDriveRoot;
  // An entry whose status cannot be read is not converted, not counted, and
  // never brings the write-protection notice; it is told as a failure.
  if (!known) return EntryKind::kNoStatus;
  return (status.attributes & kAttributeReadOnly) != 0 ? EntryKind::kReadOnlyFile
                                                       : EntryKind::kWritableFile;
}

EntryKind Classify(DropPlatform& platform, const std::filesystem::path& path, FileStatus& status) {
  const bool known = platform.QueryStatus(path, status);
  return KindOf(path, known, status);
}

// Stops at the first write-protected candidate; the entries behind it are not
// looked at.
bool WriteProtectedAmongDrop(DropPlatform& platform, std::size_t count) {
  for (std::size_t index = 0; index < count; ++index) {
    FileStatus status;
    if (Classify(platform, platform.DropEntry(index), status) == EntryKind::kReadOnlyFile) {
      return true;
    }
  }
  return false;
}

// Which file the status's look found the name to lead to, where it tells.
std::optional<FileStamp> LookedStamp(const FileStatus& status) {
  if (!status.stamped) return std::nullopt;
  const FileStatus::Stamp& s = status.stamp;
  return FileStamp{.identity = {s.volume, s.file},
                   .size = s.size,
                   .modified_ns = s.modified_ns,
                   .changed_ns = s.changed_ns,
                   .links = s.links};
}

Fate SkippedFate(EntryKind kind) {
  switch (kind) {
    case EntryKind::kFolder:
      return Fate::kFolder;
    case EntryKind::kDriveRoot:
      return Fate::kDriveRoot;
    default:
      return Fate::kNoStatus;
  }
}

// The count and the largest result of the summary, taken from the outcomes
// as the commit queue tells them, each passed on to the observer.
class Tally final : public CommitQueue::Receiver {
 public:
  Tally(std::size_t count, DropObserver* observer) : count_(count), observer_(observer) {}

  void OnOutcome(std::size_t index, const std::filesystem::path& path,
                 const FileConversion& outcome) override {
    const ConversionResult result = outcome.result();
    if (result != NotConverted) ++summary_.converted;
    if (result > largest_) largest_ = result;
    if (IsFailure(outcome.fate)) ++summary_.failed;
    ++summary_.handled;
    if (observer_ != nullptr) observer_->OnEntry(index, count_, path, outcome);
  }
  void OnFolderNotFlushed(const std::filesystem::path& folder, int error) override {
    ++summary_.folders_unflushed;
    if (observer_ != nullptr) observer_->OnFolderNotFlushed(folder, error);
  }

  DropSummary summary() const {
    DropSummary summary = summary_;
    summary.wrote_rw = any_rw();
    return summary;
  }
  bool any_rw() const { return largest_ == ConvertedToRw; }

 private:
  std::size_t count_;
  DropObserver* observer_;
  DropSummary summary_;
  ConversionResult largest_ = NotConverted;
};

class PlatformInterruption final : public Interruption {
 public:
  explicit PlatformInterruption(DropPlatform& platform) : platform_(platform) {}
  // Between entries and between pieces: also a look at the files prepared
  // ahead, whose source another program may have opened for writing.
  bool Requested() override {
    if (workers_ != nullptr) workers_->LetGoOfTouched();
    return platform_.StopRequested();
  }
  void Watch(DropWorkers* workers) { workers_ = workers; }

 private:
  DropPlatform& platform_;
  DropWorkers* workers_ = nullptr;
};

// A file at most this large is converted by a worker ahead of its turn; a
// larger one at its turn, so that the workers' buffers add little to the
// memory of a drop, and what is held ahead stays as small as what waits for
// a flush.
std::uint64_t MostBytesAhead(const WaitLimits& limits) {
  constexpr std::uint64_t kMost = std::uint64_t{64} << 10;
  return std::min(kMost, limits.bytes / std::max<std::size_t>(limits.files, 1));
}

// The folder that entry `index` was found beneath, as the walk listed it.
WalkedRoot RootOf(DropPlatform& platform, std::size_t index) {
  WalkedFolder walked = platform.DropEntryBeneath(index);
  return {std::move(walked.path), {walked.volume, walked.inode}, walked.born_ns};
}

// The workers of a drop, or none for a drop that gains nothing from them.
std::unique_ptr<DropWorkers> StartWorkers(DropPlatform& platform, Disk& disk,
                                          const DropOptions& options, std::size_t count) {
  if (options.jobs < 2 || count < 2 || options.limits.files < 2) return nullptr;
  const std::uint64_t most_bytes = MostBytesAhead(options.limits);
  auto fetch = [&platform](std::size_t index) {
    return DropWorkers::Names{platform.DropEntry(index), RootOf(platform, index)};
  };
  // Once a file's new content had a name from the start, the workers
  // prepare nothing more: each such file would wait ahead of its turn where
  // a kill leaves it behind.
  auto named_early = std::make_shared<std::atomic<bool>>(false);
  auto prepare = [&platform, &disk, write = options.write, most_bytes, named_early](
                     std::size_t index, const DropWorkers::Names& names, Interruption& stop,
                     FolderCache* folders) -> std::optional<PreparedEntry> {
    if (*named_early) return std::nullopt;
    FileStatus status;
    // Where the backend cannot tell, the entry waits for its turn.
    const bool known = platform.QueryStatusAhead(index, names.path, status);
    const EntryKind kind = KindOf(names.path, known, status);
    if (kind != EntryKind::kWritableFile && kind != EntryKind::kReadOnlyFile) return std::nullopt;
#ifndef _WIN32
    PreparedEntry prepared =
        status.told_by_open
            ? PrepareEntryAsOpened(disk, write, names.path, names.beneath, &stop, most_bytes,
                                   folders)
            : PrepareEntry(disk, write, names.path, kind == EntryKind::kReadOnlyFile, names.beneath,
                           &stop, most_bytes, folders);
#else
    PreparedEntry prepared = PrepareEntry(disk, write, names.path, kind == EntryKind::kReadOnlyFile,
                                          names.beneath, &stop, most_bytes, folders);
#endif
    if (prepared.named_early) *named_early = true;
    return prepared;
  };
  auto workers = std::make_unique<DropWorkers>(options.jobs, count, options.limits.files,
                                               std::move(fetch), std::move(prepare));
  if (workers->running() == 0) return nullptr;
  return workers;
}

}  // namespace

DropSummary HandleDrop(DropPlatform& platform, DropObserver* observer, const DropOptions& options) {
  const std::size_t count = platform.DropCount();

  // The pre-scan serves the question's notice alone: unasked, it is not made.
  const bool notice = platform.ShowsConfirmation() && WriteProtectedAmongDrop(platform, count);
  if (!platform.AskOkCancel(ConfirmationText(notice))) {
    platform.DefaultHandling();
    return {};
  }

  SystemDisk system_disk;
  Disk& disk = options.disk != nullptr ? *options.disk : system_disk;
  Tally tally(count, observer);
  CommitQueue files(disk, options.write, tally, options.limits);
  PlatformInterruption interruption(platform);
  // Declared after the queue, so that on every way out the workers stop,
  // and what they prepared goes, before the queue lets go of its files.
  const std::unique_ptr<DropWorkers> workers = StartWorkers(platform, disk, options, count);
  interruption.Watch(workers.get());
  const auto stop = [&] {
    files.Abandon();
    DropSummary summary = tally.summary();
    summary.confirmed = true;
    summary.interrupted = true;
    return summary;
  };
  for (std::size_t index = 0; index < count; ++index) {
    if (interruption.Requested()) return stop();
    std::optional<PreparedEntry> prepared;
    if (workers != nullptr) {
      bool stopped = false;
      // While its worker is at it, as between the pieces of a file.
      prepared = workers->Take(index, [&] {
        files.LetGoOfTouched();
        stopped = interruption.Requested();
        return !stopped;
      });
      if (stopped) return stop();
    }
    const std::filesystem::path path = platform.DropEntry(index);
    // The status is read again: a file may have changed since the pre-scan.
    // Its look at the name is the queue's too; where the queue then puts
    // files in place first, it is read once more, as they may be its own.
    // Whole for a prepared entry too: this user's write permission changes
    // with the file untouched (a read-only mount put over its folder).
    FileStatus status;
    EntryKind kind = Classify(platform, path, status);
    const std::optional<FileStamp> looked = LookedStamp(status);
    if (files.Reach(path, looked ? &*looked : nullptr)) {
      status = {};
      kind = Classify(platform, path, status);
    }
    if (kind == EntryKind::kWritableFile || kind == EntryKind::kReadOnlyFile) {
      files.Convert(index, path, kind == EntryKind::kReadOnlyFile, &interruption,
                    RootOf(platform, index), prepared ? &*prepared : nullptr);
    } else {
      files.Skip(index, path, {.fate = SkippedFate(kind), .error = status.error});
    }
    if (workers != nullptr) workers->LetGo(files.TakeReplaced());
  }
  // Asked once more after the last entry: a stop noticed inside its
  // conversion ends the drop as it would before any other entry, with no
  // summary and the waiting files dropped.
  if (interruption.Requested()) return stop();
  files.Finish();
  if (workers != nullptr) workers->LetGo(files.TakeReplaced());

  DropSummary summary = tally.summary();
  summary.confirmed = true;
  platform.ShowOk(SummaryText(summary.converted, tally.any_rw()));
  platform.DefaultHandling();
  return summary;
}

}  // namespace olvex
