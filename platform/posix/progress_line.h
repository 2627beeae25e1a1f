// A one-line progress report on a terminal, for batches slow enough to need
// it: nothing shows during the first second, so quick batches stay quiet.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>

namespace olvex {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietTime = std::chrono::seconds(1);

  // With `enabled` false (not a terminal) the line never shows.
  ProgressLine(std::ostream& out, bool enabled,
               std::function<Clock::time_point()> now = Clock::now);

  // The batch starts now; the quiet second counts from here.
  void Start();

  // Shows "done of total" once the quiet second is over.
  void Update(std::size_t done, std::size_t total);

  // Erases the line if it shows, so that other output starts on a clean line.
  void Clear();

 private:
  std::ostream& out_;
  bool enabled_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  bool showing_ = false;
};

}  // namespace olvex
