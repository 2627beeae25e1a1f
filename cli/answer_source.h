// Where the answer to the confirmation is read: standard input, or the
// terminal when standard input carries the list of entries.
#pragma once

#include <fstream>
#include <istream>

#include "cli/command_line.h"

namespace olvex {

class AnswerSource {
 public:
  explicit AnswerSource(const CommandLine& line);

  // Null when the answer would have to come from a terminal there is not.
  std::istream* stream();

 private:
  bool from_terminal_;
  std::ifstream terminal_;
};

}  // namespace olvex
