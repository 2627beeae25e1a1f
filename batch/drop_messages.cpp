/*
 * Assembles the texts from stored pieces: the message picks an entry, the encoding picks one of
 * its two forms, and each builder copies that form and appends its notice in the same encoding
 * when asked.
 */
#include "batch/drop_messages.h"

#include "batch/drop_messages_data.h"

namespace olvex {

namespace {

const drop_message_data::EncodedText& Encoded(DropMessage message) {
  switch (message) {
    case DropMessage::kConfirmation:
      return drop_message_data::kConfirmation;
    case DropMessage::kWriteProtectedNotice:
      return drop_message_data::kWriteProtectedNotice;
    case DropMessage::kSummary:
      return drop_message_data::kSummary;
    case DropMessage::kWriteProtectedSummary:
      return drop_message_data::kWriteProtectedSummary;
  }
  // Only a value that is no enumerator gets here, as the four cases above return.
  return drop_message_data::kConfirmation;
}

}  // namespace

std::string_view DropMessageText(DropMessage message, TextEncoding encoding) {
  const auto& text = Encoded(message);
  return encoding == TextEncoding::kCp932 ? text.cp932 : text.utf8;
}

std::string ConfirmationText(bool write_protected_among_drop, TextEncoding encoding) {
  std::string text(DropMessageText(DropMessage::kConfirmation, encoding));
  if (write_protected_among_drop) {
    text += DropMessageText(DropMessage::kWriteProtectedNotice, encoding);
  }
  return text;
}

std::string SummaryText(std::size_t converted_count, bool wrote_rw_files, TextEncoding encoding) {
  std::string text(DropMessageText(DropMessage::kSummary, encoding));
  // '%' is never a trail byte in code page 932, so this finds the placeholder
  // and nothing inside a double-byte character.
  const std::string_view placeholder = "%d";
  // Only the first placeholder is filled, so a count of 12 puts "12" there; a text without one
  // stays as it is.
  if (const auto at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), std::to_string(converted_count));
  }
  // Added after the count is filled in, so the search above never looks into the notice.
  if (wrote_rw_files) {
    text += DropMessageText(DropMessage::kWriteProtectedSummary, encoding);
  }
  return text;
}

}  // namespace olvex
