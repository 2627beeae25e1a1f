// The four texts that one drop shows: the confirmation, its write-protection
// notice, the summary and its write-protection notice. Their one home is
// batch/drop_messages.txt; the build derives both encodings from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvex {

enum class TextEncoding {
  kUtf8,   // terminals and the Win32 backend, which widens it to UTF-16
  kCp932,  // the code page of the Windows program's resources
};

enum class DropMessage {
  kConfirmation,           // line break CR LF inside
  kWriteProtectedNotice,   // starts with CR LF; appended to the confirmation
  kSummary,                // "%d" takes the converted count
  kWriteProtectedSummary,  // starts with CR LF; appended to the summary
};

std::string_view DropMessageText(DropMessage message, TextEncoding encoding);

// The confirmation, with the notice when a write-protected file is among the drop.
std::string ConfirmationText(bool write_protected_among_drop,
                             TextEncoding encoding = TextEncoding::kUtf8);

// The summary for `converted_count` files, with the notice when some output
// went to a ".rw" name.
std::string SummaryText(std::size_t converted_count, bool wrote_rw_files,
                        TextEncoding encoding = TextEncoding::kUtf8);

}  // namespace olvex
