#include "cli/text_decision.h"

#include <unistd.h>

#include <cerrno>

namespace olvex {

bool TextDecision::Decide(int fd, TextVerdict& verdict) {
  FileText text;
  for (;;) {
    const ssize_t n = ::read(fd, buffer_.data(), kPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (!text.Scan(buffer_.data(), static_cast<std::size_t>(n))) {
      verdict = TextVerdict::NotText;
      return true;
    }
  }
  verdict = text.Finish(nullptr);
  return true;
}

}  // namespace olvex
