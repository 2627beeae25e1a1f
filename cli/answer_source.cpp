/*
 * The constructor settles the source once, and stream() only hands it out.
 */
#include "cli/answer_source.h"

#include <iostream>

namespace olvex {

AnswerSource::AnswerSource(const CommandLine& line)
    : from_terminal_(line.files_from == "-" && !line.assume_yes) {
  // A failed open is not told here; stream() then returns null.
  if (from_terminal_) terminal_.open("/dev/tty");
}

std::istream* AnswerSource::stream() {
  if (!from_terminal_) return &std::cin;
  return terminal_.is_open() ? &terminal_ : nullptr;
}

}  // namespace olvex
