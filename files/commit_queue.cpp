#include "files/commit_queue.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "files/input_file.h"
#include "files/prepare_conversion.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// A failure that the waiting files may have caused, by holding the disk
// space or the descriptors that the entry lacked.
bool MayBeOurs(const FileConversion& outcome) {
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

}  // namespace

CommitQueue::CommitQueue(Disk& disk, WriteOptions options, Receiver& receiver, WaitLimits limits)
    : disk_(disk), options_(options), receiver_(receiver), limits_(limits) {}

CommitQueue::~CommitQueue() {
  // Left without Finish or Abandon (an exception on the way out): what waits
  // is dropped with its temporary files, and what is in place is made to last.
  for (const fs::path& folder : folders_) disk_.FlushFolder(folder);
}

bool CommitQueue::Due(std::uint64_t next_size) const {
  if (waiting_ == 0) return false;
  return waiting_ >= limits_.files || waiting_bytes_ + next_size > limits_.bytes ||
         std::chrono::steady_clock::now() - first_waiting_since_ >= limits_.longest;
}

void CommitQueue::Reach(const fs::path& path) {
  // A name that names nothing yet may be a NAME.rw still waiting to be made.
  // Any other name of a waiting file is known by its identity.
  if (FileStamp stamp; waiting_ != 0 && !StampOf(path, stamp)) Settle();
}

void CommitQueue::Convert(std::size_t index, const fs::path& path, bool read_only,
                          Interruption* interruption) {
  // The files that wait are put in place before a file that would take them
  // past a limit is converted, so that none waits for a long conversion.
  if (FileStamp next; waiting_ != 0 && StampOf(path, next) && Due(next.size)) Settle();
  std::unique_ptr<ReplacementFile> file;
  FileConversion outcome = ConvertOne(path, read_only, interruption, file);
  if (waiting_ != 0 && MayBeOurs(outcome)) {
    Settle();  // nothing was written: it is tried again once they are in place
    outcome = ConvertOne(path, read_only, interruption, file);
  }
  untold_.push_back({index, path, outcome, nullptr, false});
  if (file != nullptr) {
    const bool waits = MayWait(*file);
    untold_.back().file = std::move(file);
    untold_.back().waits = waits;
    if (!waits) {
      Settle();  // it goes in place at once, after any that wait before it
      return;
    }
    if (waiting_ == 0) first_waiting_since_ = std::chrono::steady_clock::now();
    ++waiting_;
    waiting_bytes_ += untold_.back().file->written();
  }
  if (Due(0)) {
    Settle();
  } else {
    TellReady();
  }
}

void CommitQueue::Skip(std::size_t index, const fs::path& path, const FileConversion& outcome) {
  untold_.push_back({index, path, outcome, nullptr, false});
  if (Due(0)) {
    Settle();
  } else {
    TellReady();
  }
}

FileConversion CommitQueue::ConvertOne(const fs::path& path, bool read_only,
                                       Interruption* interruption,
                                       std::unique_ptr<ReplacementFile>& file) {
  file.reset(new (std::nothrow) ReplacementFile(disk_, options_));
  if (file == nullptr) return {.fate = Fate::CannotOpen, .error = ENOMEM};
  FileStamp source;
  const Preparation preparation{.seen = &seen_, .interruption = interruption};
  const FileConversion outcome = PrepareConversion(path, read_only, *file, source, preparation);
  if (outcome.result() == NotConverted) {
    file.reset();
    return outcome;
  }
  try {
    // The file read, the file it replaces (an old NAME.rw) and the new file:
    // none of them is converted again in this drop, under any name.
    seen_.push_back(source.identity);
    if (FileStamp old; read_only && StampOf(file->target(), old)) seen_.push_back(old.identity);
    seen_.push_back(file->identity());
  } catch (...) {
    file.reset();
    return {.fate = Fate::CannotWrite, .error = ENOMEM};
  }
  return outcome;
}

bool CommitQueue::MayWait(const ReplacementFile& file) const {
  return limits_.files > 1 && disk_.SharesFlush(file.handle());
}

void CommitQueue::Settle() {
  if (waiting_ > 1) {
    // One flush of each file system among the waiting files serves them all.
    std::vector<ReplacementFile*> unflushed;
    for (Entry& entry : untold_) {
      if (entry.waits) unflushed.push_back(entry.file.get());
    }
    while (!unflushed.empty()) {
      ReplacementFile* first = unflushed.front();
      const bool flushed = disk_.FlushFileSystem(first->handle());
      if (flushed) first->MarkFlushed();
      std::vector<ReplacementFile*> others;
      for (ReplacementFile* file : unflushed) {
        if (file == first) continue;
        if (!disk_.SameFileSystem(first->handle(), file->handle())) {
          others.push_back(file);
        } else if (flushed) {
          file->MarkFlushed();
        }
      }
      unflushed.swap(others);
    }
  }
  for (Entry& entry : untold_) {
    if (entry.file != nullptr) Place(entry);
  }
  waiting_ = 0;
  waiting_bytes_ = 0;
  TellReady();
}

void CommitQueue::Place(Entry& entry) {
  if (entry.file->Commit()) {
    fs::path folder = entry.file->target().parent_path();
    if (folder.empty()) folder = ".";
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) {
      try {
        folders_.push_back(std::move(folder));
      } catch (...) {
        // No room to remember it: it is flushed now instead.
        const fs::path here = entry.file->target().parent_path();
        if (!disk_.FlushFolder(here.empty() ? "." : here)) {
          receiver_.OnFolderNotFlushed(here, errno);
        }
      }
    }
  } else {
    entry.outcome = {
        .fate = entry.file->failure(), .error = entry.file->error(), .kept = entry.file->kept()};
  }
  entry.file.reset();
  entry.waits = false;
}

void CommitQueue::TellReady() {
  while (!untold_.empty() && untold_.front().file == nullptr) {
    const Entry& entry = untold_.front();
    receiver_.OnOutcome(entry.index, entry.path, entry.outcome);
    untold_.pop_front();
  }
}

void CommitQueue::FlushFolders() {
  for (const fs::path& folder : folders_) {
    if (!disk_.FlushFolder(folder)) receiver_.OnFolderNotFlushed(folder, errno);
  }
  folders_.clear();
}

void CommitQueue::Finish() {
  Settle();
  FlushFolders();
}

void CommitQueue::Abandon() {
  for (Entry& entry : untold_) {
    if (entry.file != nullptr) {
      entry.file.reset();
      entry.waits = false;
      entry.outcome = {.fate = Fate::Interrupted};
    }
  }
  waiting_ = 0;
  waiting_bytes_ = 0;
  TellReady();
  FlushFolders();
}

}  // namespace olvex
