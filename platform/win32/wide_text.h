// UTF-8 to UTF-16 for the wide-character Win32 calls.
#pragma once

#include <string>
#include <string_view>

namespace olvex::win32 {

std::wstring WideFromUtf8(std::string_view text);

}  // namespace olvex::win32
