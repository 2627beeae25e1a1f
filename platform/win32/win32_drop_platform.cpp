#include "platform/win32/win32_drop_platform.h"

#include <string>

#include "platform/win32/wide_text.h"

namespace olvex::win32 {
namespace {

// Caption of the program's message boxes.
constexpr wchar_t kBoxCaption[] = L"Olvex";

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
  const DWORD attributes = GetFileAttributesW(path.c_str());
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
  return MessageBoxW(window_.GetSafeHwnd(), wide.c_str(), kBoxCaption, type);
}

}  // namespace olvex::win32
