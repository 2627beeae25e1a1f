#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#include <string>

#include "files/file_io.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

HANDLE AsHandle(NativeHandle h) { return static_cast<HANDLE>(h); }

std::wstring TempName(const fs::path& final_path) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::wstring suffix(8, L'0');
  for (wchar_t& c : suffix) c = kDigits[random() % 36];
  std::wstring name = final_path.filename().wstring();
  if (name.size() > 200) name.resize(200);
  return name + L".olvex-" + suffix + L".tmp";
}

bool IdentityOf(HANDLE h, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  identity = {info.dwVolumeSerialNumber,
              std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

// The file a link (or a chain of links) finally names.
bool FinalPath(const fs::path& path, fs::path& final_path) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return false;
  buffer.resize(n);
  final_path = buffer;
  return true;
}

}  // namespace

InputFile::~InputFile() {
  if (open_) ::CloseHandle(AsHandle(handle_));
}

bool InputFile::Open(const fs::path& path) {
  // The sharing of an ordinary stream open: others may go on reading and writing.
  // Delete sharing lets ReplaceFileW put the converted file in place while
  // this handle is still open.
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return false;
  }
  handle_ = h;
  open_ = true;
  return true;
}

std::ptrdiff_t InputFile::Read(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(AsHandle(handle_), buffer + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool InputFile::Identify(FileIdentity& identity) const {
  return open_ && IdentityOf(AsHandle(handle_), identity);
}

bool InputFile::Rewind() {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN) != 0;
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  if (!open_) return;
  ::CloseHandle(AsHandle(handle_));
  ::DeleteFileW(temp_.c_str());
  open_ = false;
}

bool ReplacementFile::Begin(const fs::path& target) {
  final_ = target;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !FinalPath(target, final_))
      return false;
    const DWORD final_attributes = ::GetFileAttributesW(final_.c_str());
    if (final_attributes == INVALID_FILE_ATTRIBUTES ||
        (final_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return false;
    }
    // A file another program holds without letting others write is left alone.
    const HANDLE probe =
        ::CreateFileW(final_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(probe);
    target_exists_ = true;
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    return false;
  }

  const fs::path folder = final_.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp = folder / TempName(final_);
    const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      temp_ = temp;
      open_ = true;
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool ReplacementFile::Write(const char* data, std::size_t size) {
  if (!open_) return false;
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), data, want, &written, nullptr)) return false;
    data += written;
    size -= written;
    written_ += written;
  }
  return true;
}

bool ReplacementFile::Finish() {
  // ReplaceFileW gives the new file the old one's attributes and security.
  finished_ = open_;
  return open_;
}

bool ReplacementFile::Commit() {
  if (!Finish()) return false;
  if (!::FlushFileBuffers(AsHandle(handle_))) {
    Discard();
    return false;
  }
  ::CloseHandle(AsHandle(handle_));
  open_ = false;
  // ReplaceFileW keeps the old file until the new one is in place, and gives
  // the new one the old one's attributes and security.
  const bool placed =
      target_exists_ ? ::ReplaceFileW(final_.c_str(), temp_.c_str(), nullptr,
                                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                     : ::MoveFileExW(temp_.c_str(), final_.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!placed) ::DeleteFileW(temp_.c_str());
  return placed;
}

// Windows has no flush of a whole volume that an ordinary user may ask for:
// no file flushes with others, so none is ever handed here.
void ReplacementFile::FlushTogether(const std::vector<std::unique_ptr<ReplacementFile>>&) {}

// A folder cannot be flushed by an ordinary user; the move itself is
// written through.
void PersistFolder(const fs::path&) {}

bool IdentifyFile(const fs::path& path, FileIdentity& identity) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(h, identity);
  ::CloseHandle(h);
  return known;
}

}  // namespace olvex
