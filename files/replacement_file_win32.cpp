#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "files/access_list_win32.h"
#include "files/errno_win32.h"
#include "files/extended_path_win32.h"
#include "files/final_path_win32.h"
#include "files/input_file.h"
#include "files/replace_win32.h"
#include "files/replacement_file.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

HANDLE AsHandle(NativeHandle h) { return static_cast<HANDLE>(h); }

// While it is written the temporary file is marked for deletion, so that the
// system removes it when the handle closes, also when the program is killed;
// the mark is taken away just before it is put in place.
bool MarkForDeletion(HANDLE h, bool doomed) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = doomed ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof(disposition)) !=
         0;
}

// The attributes the placed file is to show: the temporary file's hidden and
// temporary marks go; the dropped file's own hidden, system and archive
// attributes stay.
DWORD PlacedAttributes(HANDLE source, bool in_place) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  BY_HANDLE_FILE_INFORMATION info;
  if (!in_place || !::GetFileInformationByHandle(source, &info)) return FILE_ATTRIBUTE_ARCHIVE;
  const DWORD kept = info.dwFileAttributes & kKept;
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

void ReplacementFile::Discard() {
  if (!open_) return;
  MarkForDeletion(AsHandle(handle_), true);
  ::CloseHandle(AsHandle(handle_));
  ::DeleteFileW(temp_.c_str());  // where the mark did not take
  open_ = false;
}

bool ReplacementFile::Begin(const InputFile& source, const fs::path& dropped_name, bool read_only) {
  in_place_ = !read_only;
  source_path_ = ExtendedPath(dropped_name);
  source_stamp_ = source.stamp();
  if (source_path_.empty()) return Fail(Fate::kCannotWrite, ENOENT);
  target_ = in_place_ ? source.real_path() : OutputName(source_path_, true);
  replaced_ = in_place_ ? source_stamp_.identity : FileIdentity{};
  const DWORD attributes = ::GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!in_place_) {
      // A NAME.rw that is a link is never followed, whether or not the
      // system marks it as one (Wine does not): its handle must lead to the
      // file of its own name.
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Fail(Fate::kRwIsLink, 0);
      const HANDLE rw = ::CreateFileW(
          target_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (rw == INVALID_HANDLE_VALUE) return Fail(Fate::kCannotWrite, ErrnoOf(::GetLastError()));
      const bool itself = OpenedByItsOwnName(rw, target_) && IdentityOfHandle(rw, replaced_);
      ::CloseHandle(rw);
      if (!itself) return Fail(Fate::kRwIsLink, 0);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Fail(Fate::kCannotWrite, EISDIR);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Fail(Fate::kTargetWriteProtected, EACCES);
    }
    // A file another program holds without letting others write is left alone.
    const HANDLE probe =
        ::CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return Fail(Fate::kCannotWrite, ErrnoOf(::GetLastError()));
    ::CloseHandle(probe);
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    return Fail(Fate::kCannotWrite, ErrnoOf(error));
  }

  const fs::path folder = target_.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    // A short name of its own, not the target's with a suffix, so that it
    // fits in the folder wherever the target's name fits.
    const fs::path temp = folder / ScratchName(L".tmp");
    // Hidden and temporary, so that a file left by a program that was
    // killed does not show in the folder's default view.
    const HANDLE h =
        ::CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      temp_ = temp;
      open_ = true;
      MarkForDeletion(h, true);
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS) continue;
    if (error == ERROR_ACCESS_DENIED) return Fail(Fate::kFolderTakesNoFile, EACCES);
    return Fail(Fate::kCannotWrite, ErrnoOf(error));
  }
  return Fail(Fate::kCannotWrite, EEXIST);
}

bool ReplacementFile::Write(const char* data, std::size_t size) {
  if (!open_) return false;
  std::size_t done = 0;
  const bool whole = disk_.Write(handle_, target_, data, size, done);
  written_ += done;
  return whole || Fail(Fate::kCannotWrite, errno);
}

// The replace gives the new file the old one's attributes and security.
bool ReplacementFile::Finish(const InputFile& source) {
  if (!open_) return false;
  // A new NAME.rw follows its folder's inheritance, but is never more open
  // than the file it was made from. (An existing file being replaced keeps
  // its own list through the replace.)
  if (!in_place_) {
    if (const DWORD error = GiveRwAccessList(source.handle(), handle_); error != ERROR_SUCCESS) {
      return Fail(Fate::kAttributesNotKept, ErrnoOf(error));
    }
  }
  placed_attributes_ = PlacedAttributes(AsHandle(source.handle()), in_place_);
  if (!IdentityOfHandle(AsHandle(handle_), identity_)) {
    return Fail(Fate::kCannotWrite, ErrnoOf(::GetLastError()));
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (!open_) return false;
  if (!(flushed_ ? disk_.WritesSucceeded(handle_, target_) : disk_.FlushFile(handle_, target_))) {
    return Fail(Fate::kCannotWrite, ErrnoOf(::GetLastError()));
  }
  if (FileStamp now; !StampOf(disk_, source_path_, now) || now != source_stamp_) {
    return Fail(Fate::kChanged, 0);
  }
  // The name to replace still leads to the file that was read (or to the
  // NAME.rw that was found), not to one that took its place.
  if (FileIdentity now; ::GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES &&
                        (!IdentityOf(target_, now) || now != replaced_)) {
    return Fail(Fate::kChanged, 0);
  }
  // The file stays hidden until the last moment before it is placed.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = placed_attributes_;
  if (!::SetFileInformationByHandle(AsHandle(handle_), FileBasicInfo, &basic, sizeof(basic))) {
    return Fail(Fate::kAttributesNotKept, ErrnoOf(::GetLastError()));
  }
  // A mark that cannot be taken away would delete the placed file.
  if (!MarkForDeletion(AsHandle(handle_), false)) {
    return Fail(Fate::kCannotWrite, ErrnoOf(::GetLastError()));
  }
  ::CloseHandle(AsHandle(handle_));
  open_ = false;
  const Placement placement = disk_.PlaceReplacing(temp_, target_, replaced_);
  if (!placement.placed) {
    const int error = ErrnoOf(::GetLastError());
    // A replace that stopped half-way may have left the new content only
    // here: then it stays, and kept() tells where.
    if (placement.keep_temp) {
      kept_ = temp_;
    } else {
      ::DeleteFileW(temp_.c_str());
    }
    failure_ = Fate::kCannotPlace;
    error_ = error;
    return false;
  }
  return true;
}

}  // namespace olvex
