/*
 * Prints box texts with plain line breaks and reads the answer to a question as one line.
 * AskOkCancel converts its text, asks, and lets IsOkAnswer judge the line. Unless OK is assumed, a
 * blank line or the end of input declines.
 */
#include "platform/posix/terminal_boxes.h"

#include <istream>
#include <ostream>

namespace olvex {

std::string TerminalText(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR of a CR LF pair is dropped; a lone one stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

bool IsOkAnswer(std::string_view answer) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = answer.find_first_not_of(blanks);
  if (first == std::string_view::npos) return false;
  // For " Yes\r", first is 1 and the last non-blank is at 3, which leaves the three characters
  // "Yes".
  answer = answer.substr(first, answer.find_last_not_of(blanks) - first + 1);
  std::string lower;
  for (const char c : answer)
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "y" || lower == "yes";
}

TerminalBoxes::TerminalBoxes(std::istream& answers, std::ostream& questions, std::ostream& reports,
                             bool assume_ok)
    : answers_(answers), questions_(questions), reports_(reports), assume_ok_(assume_ok) {}

bool TerminalBoxes::AskOkCancel(const std::string& text) {
  questions_ << TerminalText(text) << '\n';
  if (assume_ok_) {
    questions_.flush();
    return true;
  }
  questions_ << "[y/N] " << std::flush;
  std::string answer;
  // A last line that ends without a line break still counts as an answer.
  if (!std::getline(answers_, answer)) {
    // End the prompt's line, or whatever follows would be printed behind it.
    questions_ << '\n' << std::flush;
    return false;
  }
  return IsOkAnswer(answer);
}

void TerminalBoxes::ShowOk(const std::string& text) {
  reports_ << TerminalText(text) << '\n' << std::flush;
}

}  // namespace olvex
