#include "files/convert_file.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "files/commit_queue.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Keeps the outcome of the one entry.
class OneOutcome final : public CommitQueue::Receiver {
 public:
  void OnOutcome(std::size_t, const fs::path&, const FileConversion& outcome) override {
    outcome_ = outcome;
  }
  // The file is in place and is reported so; only whether it lasts through
  // a crash is in doubt, which a single conversion has no way to tell.
  void OnFolderNotFlushed(const fs::path&, int) override {}

  const std::optional<FileConversion>& outcome() const { return outcome_; }

 private:
  std::optional<FileConversion> outcome_;
};

}  // namespace

FileConversion ConvertFileWithDetail(fs::path path, int read_only, Disk& disk,
                                     WriteOptions options) {
  // The drop's own steps with a queue of one: nothing waits for a shared
  // flush, and the folder is flushed before the outcome is returned.
  OneOutcome receiver;
  try {
    CommitQueue queue(disk, options, receiver, WaitLimits{.files = 1});
    queue.Reach(path);
    queue.Convert(0, path, read_only != 0);
    queue.Finish();
  } catch (...) {
    // Out of memory. Until the queue tells the outcome, nothing is in place:
    // a file still held is dropped with the queue.
    if (!receiver.outcome()) return {.fate = Fate::kCannotOpen, .error = ENOMEM};
  }
  return receiver.outcome().value_or(FileConversion{});
}

FileConversion ConvertFileWithDetail(fs::path path, int read_only) {
  SystemDisk disk;
  return ConvertFileWithDetail(std::move(path), read_only, disk, {});
}

ConversionResult ConvertFile(fs::path path, int read_only) {
  return ConvertFileWithDetail(std::move(path), read_only).result();
}

}  // namespace olvex
