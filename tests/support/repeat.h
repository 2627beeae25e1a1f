// Long texts for tests, made of one piece said many times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvex::testing {

inline std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace olvex::testing
