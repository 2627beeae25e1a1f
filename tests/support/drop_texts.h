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

}  // namespace olvex::testing
