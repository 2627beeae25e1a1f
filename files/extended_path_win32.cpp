#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "files/extended_path_win32.h"

namespace olvex {

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kExtendedUnc = L"\\\\?\\UNC\\";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The start of `path` that the system makes absolute, as GetFullPathNameW
// gives it: the current directory, that of a drive, or a drive's root.
std::wstring FullPathOf(const std::wstring& start) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(start.c_str(), static_cast<DWORD>(buffer.size()),
                                       buffer.data(), nullptr);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

// Appends the names of `rest` to `root`, resolving "." and ".." by name.
std::wstring Join(std::wstring root, std::wstring_view rest) {
  std::vector<std::wstring_view> names;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring_view name = rest.substr(0, end);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) root += L'\\';
    root += names[i];
  }
  return root;
}

std::wstring Extend(std::wstring_view path, int depth) {
  if (path.empty() || depth > 1) return {};
  // Already extended ("\\?\", "\??\"), or a device: the system takes it as it is.
  if (path.size() >= 4 && IsSeparator(path[0]) && (path[2] == L'?' || path[2] == L'.') &&
      IsSeparator(path[3]) && (IsSeparator(path[1]) || path[1] == L'?')) {
    return std::wstring(path);
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share\rest
    std::wstring_view rest = path.substr(2);
    std::size_t server_end = 0;
    while (server_end < rest.size() && !IsSeparator(rest[server_end])) ++server_end;
    if (server_end == 0 || server_end + 1 >= rest.size()) return {};
    const std::wstring_view server = rest.substr(0, server_end);
    rest.remove_prefix(server_end + 1);
    std::size_t share_end = 0;
    while (share_end < rest.size() && !IsSeparator(rest[share_end])) ++share_end;
    if (share_end == 0) return {};
    const std::wstring_view share = rest.substr(0, share_end);
    rest.remove_prefix(share_end);
    std::wstring root(kExtendedUnc);
    root.append(server).append(L"\\").append(share).append(L"\\");
    return Join(std::move(root), rest);
  }
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    std::wstring root(kExtended);
    root.append(path.substr(0, 2)).append(L"\\");
    return Join(std::move(root), path.substr(3));
  }
  // Relative to the current directory, to a drive's current directory
  // ("D:name") or to the current drive's root ("\name").
  std::wstring start;
  std::wstring_view rest = path;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == L':') {
    start = std::wstring(path.substr(0, 2));
    rest.remove_prefix(2);
  } else if (IsSeparator(path[0])) {
    start = L"\\";
  } else {
    start = L".";
  }
  const std::wstring base = FullPathOf(start);
  if (base.empty()) return {};
  return Extend(base + L"\\" + std::wstring(rest), depth + 1);
}

}  // namespace

std::filesystem::path ExtendedPath(const std::filesystem::path& path) {
  return Extend(path.native(), 0);
}

}  // namespace olvex
