// The texts a drop shows, as the program is built with them: from the same
// table, batch/drop_messages.txt, so that no test holds a copy of its own.
// tests/batch/drop_messages_test.cpp checks that table against the texts
// written out by hand, once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/drop_messages_data.h"

namespace olvex::testing {

// The confirmation, with its notice when a write-protected file is dropped;
// UTF-8 with CR LF inside, as a box shows it.
inline std::string ExpectedConfirmation(bool write_protected_notice) {
  std::string text(drop_message_data::kConfirmation.utf8);
  if (write_protected_notice) text += drop_message_data::kWriteProtectedNotice.utf8;
  return text;
}

// The summary of `count` converted files, with its notice when some went to
// NAME.rw.
inline std::string ExpectedSummary(std::size_t count, bool write_protected_notice) {
  std::string text(drop_message_data::kSummary.utf8);
  text.replace(text.find("%d"), 2, std::to_string(count));
  if (write_protected_notice) text += drop_message_data::kWriteProtectedSummary.utf8;
  return text;
}

// A text as a terminal shows it: each CR LF a plain line end.
inline std::string OnTerminal(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// A text as a Windows box shows it: UTF-16, decoded here rather than by
// the system calls that the program itself uses.
inline std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (code >= 0x10000 && sizeof(wchar_t) == 2) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    i += length;
  }
  return wide;
}

}  // namespace olvex::testing
