#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "files/disk.h"
#include "files/errno_win32.h"
#include "files/replace_win32.h"

namespace olvex {
namespace fs = std::filesystem;

std::ptrdiff_t SystemDisk::Read(NativeHandle file, const fs::path&, char* buffer,
                                std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, buffer + done, want, &got, nullptr)) {
      errno = ErrnoOf(::GetLastError());
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::ptrdiff_t>(done);
}

NativeHandle SystemDisk::OpenForReading(const fs::path& path) {
  // The sharing of an ordinary stream open: others may go on reading and
  // writing. Delete sharing lets the converted file take its place.
  return ::CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool SystemDisk::Write(NativeHandle file, const fs::path&, const char* data, std::size_t size,
                       std::size_t& written) {
  written = 0;
  while (written < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
    DWORD done = 0;
    if (!::WriteFile(file, data + written, want, &done, nullptr)) {
      errno = ErrnoOf(::GetLastError());
      return false;
    }
    written += done;
  }
  return true;
}

bool SystemDisk::FlushFile(NativeHandle file, const fs::path&) {
  return ::FlushFileBuffers(file) != 0;
}

// ReplaceFileW keeps the old file until the new one is in place, and gives
// the new one the old one's attributes and security; a new file is moved
// with its move written through to the disk. Neither copy is ever lost.
Placement SystemDisk::Place(const fs::path& temp, const fs::path& target) {
  return PutInPlace(SystemReplaceCalls(), temp, target);
}

Placement SystemDisk::PlaceReplacing(const fs::path& temp, const fs::path& target,
                                     const FileIdentity& replaced) {
  return PutInPlace(SystemReplaceCalls(), temp, target, &replaced);
}

// A folder cannot be flushed by an ordinary user: the moves are written
// through instead.
bool SystemDisk::FlushFolder(const fs::path&) { return true; }

// Windows offers no flush of a whole volume to an ordinary user: each file
// is flushed on its own.
bool SystemDisk::SharesFlush(NativeHandle) { return false; }
bool SystemDisk::FlushFileSystem(NativeHandle) { return false; }
bool SystemDisk::WritesSucceeded(NativeHandle file, const fs::path&) {
  return ::FlushFileBuffers(file) != 0;
}
bool SystemDisk::SameFileSystem(NativeHandle, NativeHandle) { return false; }

}  // namespace olvex
