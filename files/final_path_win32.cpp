/*
 * Asks Windows where an open handle really leads and which file it is, and uses the answers to
 * tell a file opened directly from one reached through a link. The link test resolves the file's
 * handle and its parent folder's separately, then compares the resulting names. Identity goes by
 * volume serial and file index instead, so two names of one file compare equal.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "files/extended_path_win32.h"
#include "files/final_path_win32.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Ordinal comparison ignores case without depending on the user's locale; a caller may spell a
// name in another case than the disk stores.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

fs::path FinalPath(void* handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n =
      ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  // On success the count excludes the terminating null; when the buffer is too small it is the
  // size needed, so a count reaching the buffer's size means retry.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  }
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return buffer;
}

bool IdentityOfHandle(void* handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  // The two 32-bit halves form one index: high 1 and low 2 give 0x100000002.
  identity = {info.dwVolumeSerialNumber,
              std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

bool IdentityOf(const fs::path& path, FileIdentity& identity) {
  // Zero access rights suffice for querying the identity, and backup semantics let folders be
  // opened too.
  const HANDLE h = ::CreateFileW(ExtendedPath(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(h, identity);
  ::CloseHandle(h);
  return known;
}

bool OpenedByItsOwnName(void* handle, const fs::path& path) {
  const fs::path name = ExtendedPath(path);
  const fs::path final_path = FinalPath(handle);
  if (name.empty() || final_path.empty()) return false;
  // The folder is resolved on its own, so that a linked folder on the way
  // does not make the file itself a link; then only the last name counts.
  const HANDLE folder = ::CreateFileW(name.parent_path().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const fs::path final_folder = FinalPath(folder);
  ::CloseHandle(folder);
  if (final_folder.empty()) return false;
  // If C:\in leads to D:\real, opening C:\in\a.txt matches D:\real\a.txt; were a.txt a link to
  // b.txt, the last names would differ.
  return SameNameIgnoringCase((final_folder / name.filename()).native(), final_path.native());
}

}  // namespace olvex
