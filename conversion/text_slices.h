// ConvertTabs of a large text on several threads. The text is cut into
// slices that start just after an LF, where the engine starts afresh, so
// that each thread converts its slice alone and the slices' outputs, put end
// to end, are the whole text's output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace olvex {

// How a text is converted in slices. ConvertTabs takes the defaults but for
// the threads; the tests make them small, so that small texts take every path.
struct SliceWork {
  unsigned threads = 1;
  unsigned slices = 0;  // 0: one for each thread
  // Fed to the engine at a time, through a buffer that stays in the cache.
  std::size_t piece = std::size_t{64} << 10;
  // The result's pages are mapped by the other threads, this much at a
  // time, while the caller's thread sets its size behind them.
  bool prefault = true;
  std::size_t mapped_part = std::size_t{4} << 20;
};

// The threads a text of `size` bytes is converted on: 1 below the size that
// is worth more; otherwise as many as the CPUs, up to 8. Reads the CPU
// count only for large texts.
unsigned ConversionThreads(std::size_t size);

// Where the slices of `text` begin, `slices` at most, each just after an LF
// at or past an even share of the text (the first at 0); empty slices are
// left out, so a text with no LF is one slice.
std::vector<std::size_t> SliceStarts(const std::string& text, unsigned slices);

// ConvertTabs(text, force) with the text cut in slices: the same result and
// the same text. Never throws.
int ConvertInSlices(std::string& text, int force, const SliceWork& how) noexcept;

}  // namespace olvex
