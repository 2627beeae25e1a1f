#include "batch/drop_batch.h"

#include "batch/drive_root.h"
#include "batch/drop_messages.h"
#include "conversion/convert.h"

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
  for (std::size_t index = 0; index < count; ++index) {
    const std::filesystem::path path = platform.DropEntry(index);
    // The status is read again: a file may have changed since the pre-scan.
    const EntryKind kind = Classify(platform, path);
    EntryFate fate;
    if (kind == EntryKind::WritableFile || kind == EntryKind::ReadOnlyFile) {
      const FileConversion conversion =
          ConvertFileWithDetail(path, kind == EntryKind::ReadOnlyFile ? 1 : 0);
      if (conversion.result != NotConverted) ++converted;
      if (conversion.result > largest) largest = conversion.result;
      fate = FateOf(conversion);
    } else {
      fate = SkippedFate(kind);
    }
    if (observer != nullptr) observer->OnEntry(index, count, path, fate);
  }

  platform.ShowOk(SummaryText(converted, largest == ConvertedToRw));
  platform.DefaultHandling();
}

}  // namespace olvex
