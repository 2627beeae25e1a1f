// The one way the tests, the fuzzers and the benchmark's self-check feed a
// text in pieces: each harness hands the pieces to whatever it feeds, and
// only says what to do with one piece.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace olvex::reference {

// Cuts `size` bytes into pieces whose sizes come from `next_size()` in turn,
// each cut to what is left (a size of 0 is an empty piece), and calls
// `take(at, n)` for each in order until it returns false. True when every
// piece was taken.
template <typename NextSize, typename Take>
bool FeedInPieces(std::size_t size, NextSize&& next_size, Take&& take) {
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min<std::size_t>(next_size(), size - at);
    if (!take(at, n)) return false;
    at += n;
  }
  return true;
}

// The same with `sizes` used in turn, 0 standing for all that is left.
template <typename Take>
bool FeedInPieces(std::size_t size, const std::vector<std::size_t>& sizes, Take&& take) {
  std::size_t i = 0, at = 0;
  return FeedInPieces(
      size,
      [&] {
        const std::size_t want = sizes[i++ % sizes.size()];
        return want == 0 ? size - at : want;
      },
      [&](std::size_t from, std::size_t n) {
        at = from + n;
        return take(from, n);
      });
}

}  // namespace olvex::reference
