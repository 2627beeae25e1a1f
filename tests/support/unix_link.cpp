#include "tests/support/unix_link.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <string>

namespace olvex::testing {
namespace fs = std::filesystem;

namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

UnixName UnixNameCall() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel == nullptr ? nullptr
                           : reinterpret_cast<UnixName>(reinterpret_cast<void*>(
                                 GetProcAddress(kernel, "wine_get_unix_file_name")));
}

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the paths of the tests are ASCII
}

std::string UnixNameOf(const fs::path& path) {
  const UnixName unix_name = UnixNameCall();
  if (unix_name == nullptr) return {};
  char* name = unix_name(fs::absolute(path).c_str());
  if (name == nullptr) return {};
  const std::string unix_path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return unix_path;
}

// Runs a Unix shell command and waits until it is done. Wine starts a Unix
// program as it starts a Windows one, but its process handle tells nothing
// of how or when it ended: a file that the command makes last says so.
bool RunUnix(const std::string& command) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static int runs = 0;
  const fs::path done =
      fs::path(temp) /
      ("olvex-unix-done-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs));
  const std::string unix_done = UnixNameOf(done);
  if (unix_done.empty()) return false;
  std::wstring line = L"Z:\\bin\\sh -c \"" + Wide(command + "; : > '" + unix_done + "'") + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  bool ended = fs::exists(done);
  for (int waited_ms = 0; !ended && waited_ms < 30'000; waited_ms += 20) {
    Sleep(20);
    ended = fs::exists(done);
  }
  DeleteFileW(done.c_str());
  return ended;
}

}  // namespace

bool UnderWine() { return UnixNameCall() != nullptr; }

bool MakeUnixLink(const std::string& target, const fs::path& link) {
  const std::string unix_link = UnixNameOf(link);
  if (unix_link.empty()) return false;
  // A dangling link cannot be seen from this side at all.
  return RunUnix("ln -s '" + target + "' '" + unix_link + "'") && !LeadsTo(link).empty();
}

bool RemoveUnixLink(const fs::path& link) {
  const std::string unix_link = UnixNameOf(link);
  return !unix_link.empty() && RunUnix("rm -f '" + unix_link + "'");
}

fs::path LeadsTo(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  // "\\?\Z:\..." as the name the test gave, "Z:\...".
  if (buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
  return buffer;
}

bool IsLinkByWhereItLeads(const fs::path& path) {
  const fs::path leads_to = LeadsTo(path);
  const fs::path own = LeadsTo(path.parent_path()) / path.filename();
  return !leads_to.empty() && leads_to != own;
}

}  // namespace olvex::testing
