// The tab-stop rule shared by the conversion and its tests.
//
// Input is laid out at stops every 8 columns, output at stops every 4. A run
// of convertible whitespace covering columns [s, e) is written as one TAB for
// every multiple of 4 in (s, e], then e - m spaces for the largest such
// multiple m; with no multiple of 4 in (s, e] it is e - s spaces.
#pragma once

#include <cstdint>

namespace olvex {

inline constexpr unsigned kInputTabWidth = 8;
inline constexpr unsigned kOutputTabWidth = 4;

// Columns a TAB covers when it starts in `column` (1 to 8). Only the column
// modulo 8 matters, so callers may keep columns modulo 8.
constexpr unsigned InputTabSpan(unsigned column) {
  return kInputTabWidth - column % kInputTabWidth;
}

// Output TABs for a stretch starting in a column whose remainder by 4 is
// `start_mod4` and covering `width` columns.
constexpr std::uint64_t OutputTabs(unsigned start_mod4, std::uint64_t width) {
  return (start_mod4 + width) / kOutputTabWidth;
}

// Output spaces after those TABs.
constexpr std::uint64_t OutputSpaces(unsigned start_mod4, std::uint64_t width) {
  return OutputTabs(start_mod4, width) == 0 ? width : (start_mod4 + width) % kOutputTabWidth;
}

}  // namespace olvex
