#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "files/errno_win32.h"
#include "files/extended_path_win32.h"
#include "files/final_path_win32.h"
#include "files/input_file.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

HANDLE AsHandle(NativeHandle h) { return static_cast<HANDLE>(h); }

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

bool StampOfHandle(HANDLE h, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  stamp = {
      .identity = {info.dwVolumeSerialNumber,
                   std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow},
      .size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow,
      .modified_ns = Ticks(info.ftLastWriteTime) * 100,
      .changed_ns = 0,
      .links = info.nNumberOfLinks,
  };
  return true;
}

}  // namespace

bool StampOf(Disk&, const fs::path& name, FileStamp& stamp) {
  const fs::path path = ExtendedPath(name);
  if (path.empty()) return false;
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = StampOfHandle(h, stamp);
  ::CloseHandle(h);
  return known;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (open_) ::CloseHandle(AsHandle(handle_));
  open_ = false;
}

bool InputFile::Open(const fs::path& name, const fs::path& /*beneath*/) {
  const fs::path path = ExtendedPath(name);
  if (path.empty()) {
    return Fail(Fate::kCannotOpen, ENOENT);
  }
  const HANDLE h = AsHandle(disk_.OpenForReading(path));
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder opened as a file is refused as access denied: it is no file.
    if (const DWORD attributes = ::GetFileAttributesW(path.c_str());
        error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(Fate::kNotRegularFile, 0);
    }
    return Fail(Fate::kCannotOpen, ErrnoOf(error));
  }
  handle_ = h;
  open_ = true;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    return Fail(Fate::kNotRegularFile, 0);
  }
  if (!StampOfHandle(h, stamp_)) {
    return Fail(Fate::kCannotOpen, ErrnoOf(::GetLastError()));
  }
  // The file to replace is the one the handle leads to, whatever the
  // attributes say: Wine marks none of its links, and replacing a link's own
  // name would move the file behind it aside as the old copy.
  real_path_ = FinalPath(h);
  if (real_path_.empty()) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Fail(Fate::kChanged, 0);
    }
    real_path_ = path;  // no drive letter to name it by: the name opened is the file
  }
  return true;
}

std::ptrdiff_t InputFile::Read(char* buffer, std::size_t size) {
  const std::ptrdiff_t done = disk_.Read(handle_, real_path_, buffer, size);
  if (done < 0) Fail(Fate::kCannotRead, errno);
  return done;
}

bool InputFile::Rewind() {
  LARGE_INTEGER zero{};
  if (::SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN) != 0) return true;
  return Fail(Fate::kCannotRead, EIO);
}

}  // namespace olvex
