// Finding and loading the program's resources.
#pragma once

#include <string>

#include "platform/win32/win32_api.h"

namespace olvex::win32 {

// The module that holds resource `name` of `type`: the program file itself,
// which is where every resource of this program is linked in.
HINSTANCE FindResourceModule(LPCWSTR name, LPCWSTR type);

// String `id` of the string table, empty when there is none.
std::wstring LoadStringResource(UINT id);

}  // namespace olvex::win32
