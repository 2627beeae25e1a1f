// The tab cases of the conversion, one table for the string conversion, the
// file's engine and the conversion of a real file, and the rule by which a
// file holding a case's input is written.
#pragma once

#include <cctype>
#include <ostream>
#include <string>

#include "tests/conversion/notation.h"
#include "tests/reference/reference.h"

namespace olvex::testing {

struct TabCase {
  const char* name;
  const char* input;
  int force;
  int result;
  const char* after;  // nullptr: the text is left as it was
};

// A case shows as its name and its text, not as a dump of its pointers that
// would change the test's name with every build.
inline void PrintTo(const TabCase& c, std::ostream* out) {
  *out << c.name << ": " << c.input << ", force " << c.force;
}

inline constexpr TabCase kTabCases[] = {
    {"leading tab", "TAB foo LF", 0, 0, "TAB TAB foo LF"},
    {"four leading spaces", "SPx4 foo LF", 0, 0, "TAB foo LF"},
    {"three leading spaces", "SPx3 foo LF", 0, 1, nullptr},
    {"seven leading spaces", "SPx7 x LF", 0, 0, "TAB SPx3 x LF"},
    {"eight leading spaces", "SPx8 x LF", 0, 0, "TAB TAB x LF"},
    {"spaces then a tab at the start", "SPx3 TAB x LF", 0, 0, "TAB TAB x LF"},
    {"spaces between words", "a SPx4 b LF", 0, 1, nullptr},
    {"a space after a word, then a tab", "a SP TAB b LF", 0, 0, "a SP TAB TAB b LF"},
    {"a tab after one letter", "a TAB b LF", 0, 0, "a TAB TAB b LF"},
    {"a tab that starts in column 8", "abcdefgh TAB x LF", 0, 0, "abcdefgh TAB TAB x LF"},
    {"a space after an inner tab", "abc TAB SP d LF", 0, 0, "abc TAB TAB SP d LF"},
    {"five spaces after a leading tab", "TAB SPx5 x LF", 0, 0, "TAB TAB TAB SP x LF"},
    {"a tab at the end of a line", "abc TAB LF", 0, 0, "abc TAB TAB LF"},
    {"spaces at the end after a word", "abc SPx2 LF", 0, 1, nullptr},
    {"a line of whitespace only", "SPx2 TAB LF", 0, 0, "TAB TAB LF"},
    {"whitespace at the end of the text", "x LF SPx6", 0, 0, "x LF TAB SPx2"},
    {"empty text, force 0", "(empty)", 0, 1, nullptr},
    {"empty text, force 1", "(empty)", 1, 0, "(empty)"},
    {"nothing to change, force 0", "a SP b LF", 0, 1, nullptr},
    {"nothing to change, force 1", "a SP b LF", 1, 0, "a SP b LF"},
    {"a converted text converted again", "TAB TAB x LF", 0, 0, "TAB TAB TAB TAB x LF"},
    {"a byte 0x01", "a 0x01 b LF", 0, 1, nullptr},
    {"0x7F at the end, force 1", "TAB a LF 0x7F", 1, 1, nullptr},
    {"a byte 0xFD", "TAB 0xFD LF", 0, 1, nullptr},
    {"lines ended by CR alone", "TAB a CR TAB b CR", 0, 0, "TAB TAB a CR TAB TAB b CR"},
    {"a CR LF pair", "TAB a CR LF TAB b CR LF", 0, 0, "TAB TAB a CR LF TAB TAB b CR LF"},
    {"a double-byte character before a tab", "W TAB x LF", 0, 0, "W TAB TAB x LF"},
    {"three double-byte characters", "W W W TAB x LF", 0, 1, nullptr},
    {"a single-byte katakana before a tab", "0xB1 TAB x LF", 0, 0, "0xB1 TAB TAB x LF"},
    {"a form feed before a tab", "0x0C TAB x LF", 0, 0, "0x0C TAB TAB x LF"},
    {"a tab after five letters stays one", "abcde TAB x LF", 0, 1, nullptr},
    {"0x0E-0x1F are ordinary", "0x0E 0x1A 0x1F TAB x", 0, 0, "0x0E 0x1A 0x1F TAB TAB x"},
    {"the worked line", "abc TAB SP d LF", 0, 0, "abc TAB TAB SP d LF"},
    // A NUL would cut the text short; the whole text is refused instead.
    {"an embedded NUL", "TAB a 0x00 TAB b", 1, 1, nullptr},
    // The same cases with CR LF line ends, as files on this system mostly have them.
    {"a leading tab, CR LF", "TAB foo CR LF", 0, 0, "TAB TAB foo CR LF"},
    {"nothing to change, CR LF", "a SP b CR LF", 0, 1, nullptr},
};

// A test name made of the case's name.
inline std::string TabCaseName(const TabCase& c) {
  std::string name;
  for (const char ch : std::string(c.name)) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

// What becomes of a file that holds a case's input.
struct FileExpectation {
  bool text;          // false: left alone as not text
  bool written;       // the file is rewritten
  std::string bytes;  // what the file's conversion writes (when text)
};

// The rule, from the case's own expected text:
// - Every input is shorter than the 1024-byte sample, so the file is text when
//   each byte is TAB, LF, VT, FF, CR, 0x20-0x7E or 0x80-0xFC.
// - The file is read with each CR LF as LF, twice (the read, then the
//   normalisation). The conversion keeps every line end in its column and
//   changes none, so the file's text converts to the case's expected text
//   read the same way; it is written with each LF as CR LF.
// - The file is rewritten when that text differs from what was read, or, its
//   line ends alone, when the input holds an LF and no CR. The case's force
//   plays no part: the file's conversion chooses its own.
inline FileExpectation ExpectedFile(const TabCase& c) {
  const std::string input = Bytes(c.input);
  for (const char ch : input) {
    const auto b = static_cast<unsigned char>(ch);
    const bool text =
        (b >= 0x09 && b <= 0x0D) || (b >= 0x20 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    if (!text) return {.text = false, .written = false, .bytes = {}};
  }
  const std::string read = reference::CollapseCrLf(reference::CollapseCrLf(input));
  const std::string converted =
      reference::CollapseCrLf(reference::CollapseCrLf(c.after != nullptr ? Bytes(c.after) : input));
  const bool line_ends_alone =
      input.find('\n') != std::string::npos && input.find('\r') == std::string::npos;
  std::string bytes;
  for (const char ch : converted) {
    if (ch == '\n') bytes += '\r';
    bytes += ch;
  }
  return {.text = true, .written = converted != read || line_ends_alone, .bytes = bytes};
}

}  // namespace olvex::testing
