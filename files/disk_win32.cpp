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
