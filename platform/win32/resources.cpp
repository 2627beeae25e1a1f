#include "platform/win32/resources.h"

namespace olvex::win32 {

HINSTANCE FindResourceModule(LPCWSTR, LPCWSTR) { return GetModuleHandleW(nullptr); }

std::wstring LoadStringResource(UINT id) {
  // With a zero length LoadStringW hands out the resource's own text, which
  // is not NUL-terminated, and returns its length.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return {};
  return std::wstring(text, static_cast<std::size_t>(length));
}

}  // namespace olvex::win32
