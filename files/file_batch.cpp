#include "files/file_batch.h"

#include <algorithm>
#include <new>

#include "files/file_io.h"
#include "files/prepare_conversion.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Every waiting file still has its old content beside it on the disk: a
// drop of large files must not need much more free space than one file.
constexpr std::uint64_t kWaitingBytes = std::uint64_t{16} << 20;

}  // namespace

FileBatch::FileBatch(std::chrono::milliseconds longest_wait) : longest_wait_(longest_wait) {}
FileBatch::~FileBatch() = default;

bool FileBatch::MayTouchWaiting(const fs::path& path) const {
  if (waiting_.empty()) return false;
  try {
    const auto touched = [&](const FileIdentity& identity) {
      return std::find(touched_.begin(), touched_.end(), identity) != touched_.end();
    };
    // A name that names nothing yet may be a NAME.rw that a waiting file
    // creates, and so may a NAME.rw that is a link to a name not there yet.
    // Any other new NAME.rw of a waiting file belongs to a dropped name of
    // the same file, so comparing the files named covers it.
    FileIdentity identity;
    if (!IdentifyFile(path, identity) || touched(identity)) return true;
    const fs::path rw = OutputName(path, true);
    if (IdentifyFile(rw, identity)) return touched(identity);
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(rw, error));
  } catch (...) {
    return true;
  }
}

std::optional<FileConversion> FileBatch::Convert(const fs::path& path, int readOnly) {
  std::unique_ptr<ReplacementFile> file(new (std::nothrow) ReplacementFile);
  if (file == nullptr) return FileConversion{NotConverted, ConversionDetail::CannotOpen};
  std::optional<FileIdentity> source;
  const FileConversion conversion = PrepareConversion(path, readOnly != 0, *file, &source);
  if (conversion.detail != ConversionDetail::Written) return conversion;
  if (Keep(source, file, conversion)) return std::nullopt;
  // It cannot wait: it is put in place at once.
  if (!file->Commit()) return FileConversion{NotConverted, ConversionDetail::CannotWrite};
  return conversion;
}

bool FileBatch::Keep(const std::optional<FileIdentity>& source,
                     std::unique_ptr<ReplacementFile>& file, const FileConversion& conversion) {
  // Without the identity of its source, a later name of the same file could
  // not be told apart.
  if (Full() || !file->FlushesWithOthers() || !source) return false;
  try {
    waiting_.reserve(kMostWaiting);
    outcomes_.reserve(kMostWaiting);
    touched_.reserve(2 * kMostWaiting);
  } catch (...) {
    return false;
  }
  touched_.push_back(*source);
  // The file replaced, when it is not the one read (NAME.rw); a file still
  // to be created has no identity yet.
  if (FileIdentity target; IdentifyFile(file->target(), target) && target != *source) {
    touched_.push_back(target);
  }
  if (waiting_.empty()) first_waiting_since_ = std::chrono::steady_clock::now();
  waiting_bytes_ += file->written();
  waiting_.push_back(std::move(file));
  outcomes_.push_back(conversion);
  return true;
}

bool FileBatch::Full() const {
  if (waiting_.empty()) return false;
  return waiting_.size() >= kMostWaiting || waiting_bytes_ >= kWaitingBytes ||
         std::chrono::steady_clock::now() - first_waiting_since_ >= longest_wait_;
}

const std::vector<FileConversion>& FileBatch::Settle() {
  if (waiting_.size() > 1) ReplacementFile::FlushTogether(waiting_);
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (!waiting_[i]->Commit()) outcomes_[i] = {NotConverted, ConversionDetail::CannotWrite};
  }
  PersistFolders();
  waiting_.clear();
  touched_.clear();
  waiting_bytes_ = 0;
  // Handed out until the next call; cleared then, keeping its room.
  settled_.swap(outcomes_);
  outcomes_.clear();
  return settled_;
}

void FileBatch::PersistFolders() {
  // Once the summary counts a file as converted, its new content stays after
  // a crash: one flush of each folder serves all the files placed in it.
  try {
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
      if (outcomes_[i].detail != ConversionDetail::Written) continue;
      fs::path folder = waiting_[i]->target().parent_path();
      if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
      PersistFolder(folder);
      folders.push_back(std::move(folder));
    }
  } catch (...) {
    // Out of memory: the files are in place, only not yet known to last.
  }
}

}  // namespace olvex
