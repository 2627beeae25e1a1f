// The two message boxes of a drop, on a terminal: the OK/Cancel box asks on
// one stream and reads the answer from another, the OK box just prints.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace olvex {

// A box text as a terminal shows it: each CR LF becomes a plain line end.
std::string TerminalText(std::string_view text);

// "y" or "yes" in any case, blanks around it allowed.
bool IsOkAnswer(std::string_view answer);

class TerminalBoxes {
 public:
  // With `assume_ok` the question is still shown but answered OK unread.
  TerminalBoxes(std::istream& answers, std::ostream& questions, std::ostream& reports,
                bool assume_ok);

  // Shows `text` (UTF-8, CR LF breaks) on the questions stream and reads one
  // line of answer; true for OK, false for anything else or end of input.
  bool AskOkCancel(const std::string& text);

  // Shows `text` on the reports stream.
  void ShowOk(const std::string& text);

 private:
  std::istream& answers_;
  std::ostream& questions_;
  std::ostream& reports_;
  bool assume_ok_;
};

}  // namespace olvex
