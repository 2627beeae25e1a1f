#include "conversion/file_batch.h"

#include <algorithm>
#include <new>

#include "conversion/file_io.h"
#include "conversion/prepare_conversion.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Every waiting file still has its old content beside it on the disk: a
// drop of large files must not need much more free space than one file.
constexpr std::uint64_t kWaitingBytes = std::uint64_t{16} << 20;

}  // namespace

FileBatch::FileBatch() = default;
FileBatch::~FileBatch() = default;

bool FileBatch::MayTouchWaiting(const fs::path& path) const {
  if (waiting_.empty()) return false;
  try {
    const auto touched = [&](const fs::path& name) {
      FileIdentity identity;
      return IdentifyFile(name, identity) &&
             std::find(touched_.begin(), touched_.end(), identity) != touched_.end();
    };
    // A name that names nothing yet may be a NAME.rw that a waiting file
    // creates. Any other new NAME.rw of a waiting file belongs to a dropped
    // name of the same file, so comparing the files named covers it.
    FileIdentity identity;
    return !IdentifyFile(path, identity) || touched(path) || touched(OutputName(path, true));
  } catch (...) {
    return true;
  }
}

std::optional<FileConversion> FileBatch::Convert(const fs::path& path, int readOnly) {
  const bool read_only = readOnly != 0;
  std::unique_ptr<ReplacementFile> file(new (std::nothrow) ReplacementFile);
  if (file == nullptr) return FileConversion{NotConverted, ConversionDetail::CannotOpen};
  const FileConversion conversion = PrepareConversion(path, read_only, *file);
  if (conversion.detail != ConversionDetail::Written) return conversion;
  if (Keep(path, read_only, file, conversion)) return std::nullopt;
  // No room to keep it waiting: it is put in place at once.
  if (!file->Commit()) return FileConversion{NotConverted, ConversionDetail::CannotWrite};
  return conversion;
}

bool FileBatch::Keep(const fs::path& path, bool read_only, std::unique_ptr<ReplacementFile>& file,
                     const FileConversion& conversion) {
  const std::size_t limit = ReplacementsPerFlush();
  if (limit <= 1) return false;
  try {
    waiting_.reserve(limit);
    outcomes_.reserve(limit);
    touched_.reserve(2 * limit);
    // Without the identity of its source, a later name of the same file
    // could not be told: such a file does not wait.
    FileIdentity source;
    if (!IdentifyFile(path, source)) return false;
    touched_.push_back(source);
    // A NAME.rw that does not exist yet has no identity to record.
    if (FileIdentity target; read_only && IdentifyFile(OutputName(path, true), target)) {
      touched_.push_back(target);
    }
  } catch (...) {
    return false;
  }
  waiting_bytes_ += file->written();
  waiting_.push_back(std::move(file));
  outcomes_.push_back(conversion);
  return true;
}

bool FileBatch::Full() const {
  return waiting_.size() >= ReplacementsPerFlush() || waiting_bytes_ >= kWaitingBytes;
}

const std::vector<FileConversion>& FileBatch::Settle() {
  if (waiting_.size() > 1) ReplacementFile::FlushTogether(waiting_);
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (!waiting_[i]->Commit()) outcomes_[i] = {NotConverted, ConversionDetail::CannotWrite};
  }
  waiting_.clear();
  touched_.clear();
  waiting_bytes_ = 0;
  // Handed out until the next call; cleared then, keeping its room.
  settled_.swap(outcomes_);
  outcomes_.clear();
  return settled_;
}

}  // namespace olvex
