/*
 * Turns a command line into full paths, and a list of paths into the memory block that a
 * WM_DROPFILES message carries. Arguments that cannot be resolved are skipped.
 */
#include "shell/command_line_drop.h"

#include <cstring>

// DROPFILES
#include <shlobj.h>

namespace olvex {

std::vector<std::wstring> CommandLineFiles(const wchar_t* command_line) {
  std::vector<std::wstring> files;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return files;
  for (int i = 1; i < count; ++i) {
    const DWORD length = GetFullPathNameW(arguments[i], 0, nullptr, nullptr);
    if (length == 0) continue;
    std::wstring full(length, L'\0');
    const DWORD copied = GetFullPathNameW(arguments[i], length, full.data(), nullptr);
    // The first call counts the NUL, a successful second one does not: C:\a.txt gives 9, then 8.
    if (copied == 0 || copied >= length) continue;
    full.resize(copied);
    files.push_back(std::move(full));
  }
  LocalFree(arguments);
  return files;
}

HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return nullptr;
  // DROPFILES, then each wide path with its NUL, then one more NUL.
  std::wstring list;
  for (const std::wstring& path : paths) list += path + L'\0';
  // An empty string ends the list: C:\a and C:\b take 5 + 5 + 1 = 11 characters.
  list += L'\0';
  const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  // GHND zeroes the block, so the DROPFILES fields not set below stay 0.
  HGLOBAL memory = GlobalAlloc(GHND, size);
  if (memory == nullptr) return nullptr;
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

}  // namespace olvex
