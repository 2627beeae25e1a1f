/*
 * Computes the expected result of a conversion directly on whole strings, for comparison with the
 * real one. ConvertFileBytes vets the raw bytes, collapses line ends, lets ConvertTabs rewrite the
 * blanks, and puts a CR before each LF again. A refusal anywhere yields nothing, as does text that
 * ConvertTabs finds unchanged without force.
 */
#include "tests/reference/reference.h"

namespace olvex::reference {

int ConvertTabs(std::string& text, int force) {
  constexpr char kPlaceholder = 0x08;
  std::string expanded;
  int column = 0;
  bool indent = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x00) break;
    if (c == 0x09) {
      do {
        expanded += kPlaceholder;
        ++column;
      } while (column % 8 != 0);
      indent = true;
    } else if (c == 0x20) {
      // A blank right after a TAB counts as indent too, so it can merge into the new TABs; one
      // after a word stays a literal space.
      expanded += indent ? kPlaceholder : ' ';
      ++column;
    } else if (c <= 0x08 || c == 0x7F || c >= 0xFD) {
      return 1;
    } else {
      indent = false;
      expanded += ch;
      ++column;
      if (c == 0x0D || c == 0x0A) {
        column = 0;
        indent = true;
      }
    }
  }

  std::string converted;
  int pending = 0;
  column = 0;
  expanded += '\0';
  for (const char c : expanded) {
    // Checked before the next character, so "a\tb" gives seven placeholders that close at columns
    // 4 and 8: "a\t\tb". The added NUL flushes a trailing run the same way.
    if (pending > 0 && column % 4 == 0) {
      converted += '\t';
      pending = 0;
    }
    if (c == kPlaceholder) {
      ++pending;
      ++column;
      continue;
    }
    converted.append(static_cast<std::size_t>(pending), ' ');
    pending = 0;
    ++column;
    if (c == '\0') break;
    converted += c;
    if (c == '\r' || c == '\n') column = 0;
  }

  if (force == 0 && converted == text) return 1;
  text = converted;
  return 0;
}

std::string CollapseCrLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::optional<std::string> ConvertFileBytes(const std::string& file) {
  if (file.empty()) return std::nullopt;
  bool cr_in_sample = false;
  // Past byte 1024 ConvertTabs does the refusing, and it lets 0x0E through where this loop does
  // not.
  for (std::size_t i = 0; i < file.size() && i < 1024; ++i) {
    const auto c = static_cast<unsigned char>(file[i]);
    const bool text =
        (c >= 0x09 && c <= 0x0D) || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
    if (!text) return std::nullopt;
    if (c == 0x0D) cr_in_sample = true;
  }
  if (file.find('\0') != std::string::npos || file.find('\x1A') != std::string::npos) {
    return std::nullopt;
  }
  std::string text = CollapseCrLf(file);  // the text-mode read
  const bool lf = text.find('\n') != std::string::npos;
  // A second collapse turns CR CR LF, by now CR LF, into LF.
  text = CollapseCrLf(text);
  if (ConvertTabs(text, !cr_in_sample && lf ? 1 : 0) != 0) return std::nullopt;
  std::string written;
  for (const char c : text) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

}  // namespace olvex::reference
