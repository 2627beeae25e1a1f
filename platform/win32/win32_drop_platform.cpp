#include "platform/win32/win32_drop_platform.h"

#include <string>

#include "files/extended_path_win32.h"
#include "platform/win32/wide_text.h"

namespace olvex::win32 {
namespace {

// The application's name, as the platform's message box gives it as the
// caption of a program that names no title: the program file's name
// without its extension.
std::wstring ApplicationName() {
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (n == 0) return L"Olvex";
    if (n < module.size()) {
      module.resize(n);
      break;
    }
    module.resize(module.size() * 2);
  }
  return std::filesystem::path(module).stem().wstring();
}

// The platform's message box adds the exclamation icon, and with it the
// system's sound, to a box that names no icon.
constexpr UINT kBoxIcon = MB_ICONEXCLAMATION;

}  // namespace

Win32DropPlatform::Win32DropPlatform(HDROP drop, Window& window) : drop_(drop), window_(window) {}

std::size_t Win32DropPlatform::DropCount() { return DragQueryFileW(drop_, 0xFFFFFFFF, nullptr, 0); }

std::filesystem::path Win32DropPlatform::DropEntry(std::size_t index) {
  // The path is fetched at its full length, however long the shell made it.
  const UINT i = static_cast<UINT>(index);
  const UINT length = DragQueryFileW(drop_, i, nullptr, 0);
  if (length == 0) return {};
  std::wstring path(length + 1, L'\0');
  const UINT copied = DragQueryFileW(drop_, i, path.data(), length + 1);
  path.resize(copied);
  return std::filesystem::path(path);
}

bool Win32DropPlatform::QueryStatus(const std::filesystem::path& path, FileStatus& status) {
  const DWORD attributes = GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  status.attributes = attributes & 0xFFu;
  return true;
}

bool Win32DropPlatform::AskOkCancel(const std::string& text) {
  return ShowBox(text, MB_OKCANCEL) == IDOK;
}

void Win32DropPlatform::ShowOk(const std::string& text) { ShowBox(text, MB_OK); }

void Win32DropPlatform::DefaultHandling() { window_.Default(); }

int Win32DropPlatform::ShowBox(const std::string& text, UINT type) {
  const std::wstring wide = WideFromUtf8(text);
  static const std::wstring caption = ApplicationName();
  return MessageBoxW(window_.GetSafeHwnd(), wide.c_str(), caption.c_str(), type | kBoxIcon);
}

}  // namespace olvex::win32
