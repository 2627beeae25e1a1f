// The drop's Japanese texts in the encoding of the user's locale, so that a
// Shift_JIS or EUC-JP terminal shows them as a UTF-8 one does.
#pragma once

#include <string>
#include <string_view>

namespace olvex {

// The character set that the environment's locale (LC_ALL, LC_CTYPE, LANG)
// names, such as "UTF-8", "SHIFT_JIS" or "EUC-JP"; the process locale is
// left as it was, so that every other byte the command handles stays a byte.
std::string LocaleCodeset();

// `utf8` in `codeset`. UTF-8 as it is when `codeset` is UTF-8, plain ASCII,
// unknown to iconv, or cannot hold every character.
std::string InCodeset(std::string_view utf8, const std::string& codeset);

}  // namespace olvex
