#include "batch/drop_batch.h"

#include <optional>
#include <vector>

#include "batch/drive_root.h"
#include "batch/drop_messages.h"
#include "files/convert_file.h"
#include "files/file_batch.h"

namespace olvex {

namespace {

enum class EntryKind { Folder, DriveRoot, NoStatus, WritableFile, ReadOnlyFile };

// Folder first, then the drive root name test, as both passes need them.
EntryKind Classify(DropPlatform& platform, const std::filesystem::path& path) {
  FileStatus status;
  const bool known = platform.QueryStatus(path, status);
  if (known && (status.attributes & kAttributeDirectory) != 0) return EntryKind::Folder;
  if (IsDriveRoot(path)) return EntryKind::DriveRoot;
  // An entry whose status cannot be read is skipped: it is neither converted
  // nor counted, and it never brings the write-protection notice.
  if (!known) return EntryKind::NoStatus;
  return (status.attributes & kAttributeReadOnly) != 0 ? EntryKind::ReadOnlyFile
                                                       : EntryKind::WritableFile;
}

// Stops at the first write-protected candidate; the entries behind it are not
// looked at.
bool WriteProtectedAmongDrop(DropPlatform& platform, std::size_t count) {
  for (std::size_t index = 0; index < count; ++index) {
    if (Classify(platform, platform.DropEntry(index)) == EntryKind::ReadOnlyFile) return true;
  }
  return false;
}

EntryFate FateOf(const FileConversion& conversion) {
  switch (conversion.result) {
    case Converted:
      return EntryFate::Converted;
    case ConvertedToRw:
      return EntryFate::ConvertedToRw;
    case NotConverted:
      break;
  }
  switch (conversion.detail) {
    case ConversionDetail::CannotOpen:
      return EntryFate::CannotOpen;
    case ConversionDetail::NotText:
      return EntryFate::NotText;
    case ConversionDetail::NothingToChange:
      return EntryFate::NothingToChange;
    case ConversionDetail::Written:  // nothing written after all: the output failed
    case ConversionDetail::CannotWrite:
      break;
  }
  return EntryFate::CannotWrite;
}

EntryFate SkippedFate(EntryKind kind) {
  switch (kind) {
    case EntryKind::Folder:
      return EntryFate::Folder;
    case EntryKind::DriveRoot:
      return EntryFate::DriveRoot;
    default:
      return EntryFate::NoStatus;
  }
}

}  // namespace

void HandleDrop(DropPlatform& platform, DropObserver* observer) {
  const std::size_t count = platform.DropCount();

  if (!platform.AskOkCancel(ConfirmationText(WriteProtectedAmongDrop(platform, count)))) {
    platform.DefaultHandling();
    return;
  }

  std::size_t converted = 0;
  ConversionResult largest = NotConverted;
  const auto tally = [&](const FileConversion& conversion) {
    if (conversion.result != NotConverted) ++converted;
    if (conversion.result > largest) largest = conversion.result;
    return FateOf(conversion);
  };

  // New contents may wait to be put in place together; entries are told to
  // the observer in drop order, each once its outcome is final.
  struct Entry {
    std::size_t index;
    std::filesystem::path path;
    std::optional<EntryFate> fate;  // none while its file waits
  };
  std::vector<Entry> untold;
  std::size_t waiting = 0;
  FileBatch files;
  const auto tell = [&] {
    const std::vector<FileConversion>* settled = nullptr;
    if (waiting != 0) settled = &files.Settle();
    std::size_t next = 0;
    for (Entry& entry : untold) {
      if (!entry.fate) entry.fate = tally((*settled)[next++]);
      if (observer != nullptr) observer->OnEntry(entry.index, count, entry.path, *entry.fate);
    }
    untold.clear();
    waiting = 0;
  };

  for (std::size_t index = 0; index < count; ++index) {
    std::filesystem::path path = platform.DropEntry(index);
    // Nothing may look at a file that a waiting conversion still replaces.
    if (files.MayTouchWaiting(path)) tell();
    // The status is read again: a file may have changed since the pre-scan.
    const EntryKind kind = Classify(platform, path);
    std::optional<EntryFate> fate;
    if (kind == EntryKind::WritableFile || kind == EntryKind::ReadOnlyFile) {
      const int read_only = kind == EntryKind::ReadOnlyFile ? 1 : 0;
      auto outcome = files.Convert(path, read_only);
      if (outcome && waiting != 0 &&
          (outcome->detail == ConversionDetail::CannotWrite ||
           outcome->detail == ConversionDetail::CannotOpen)) {
        // The waiting files may hold the disk space or the descriptors it
        // lacked; nothing was written, so it is tried again once they are in place.
        tell();
        outcome = files.Convert(path, read_only);
      }
      if (outcome) {
        fate = tally(*outcome);
      } else {
        ++waiting;
      }
    } else {
      fate = SkippedFate(kind);
    }
    untold.push_back({index, std::move(path), fate});
    if (waiting == 0 || files.Full()) tell();
  }
  tell();

  platform.ShowOk(SummaryText(converted, largest == ConvertedToRw));
  platform.DefaultHandling();
}

}  // namespace olvex
