#include "platform/posix/progress_line.h"

#include <ostream>
#include <utility>

namespace olvex {

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::function<Clock::time_point()> now)
    : out_(out), enabled_(enabled), now_(std::move(now)), start_(now_()) {}

void ProgressLine::Start() { start_ = now_(); }

void ProgressLine::Update(std::size_t done, std::size_t total) {
  if (!enabled_ || now_() - start_ <= kQuietTime) return;
  // Carriage return and erase-to-end keep it on one line as it changes.
  out_ << "\rconverting: " << done << " of " << total << "\x1b[K" << std::flush;
  showing_ = true;
}

void ProgressLine::Clear() {
  if (!showing_) return;
  out_ << "\r\x1b[K" << std::flush;
  showing_ = false;
}

}  // namespace olvex
