// The decision a drop makes on a file's bytes, taken from a descriptor that
// is only read: what FileText says once the bytes have been scanned.
#pragma once

#include <cstddef>

#include "cli/page_buffer.h"
#include "conversion/file_text.h"

namespace olvex {

class TextDecision {
 public:
  // Reads `fd` until the verdict is known: past the first byte that would
  // change only bytes that make the text refused are looked for, and the
  // first such byte ends the reading. False with errno set on a read error.
  bool Decide(int fd, TextVerdict& verdict);

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 18;
  PageBuffer buffer_{kPiece};
};

}  // namespace olvex
