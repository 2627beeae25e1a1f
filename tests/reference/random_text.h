// Random texts biased toward the bytes the conversion cares about, and the
// pieces to feed them in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace olvex::reference {

struct TextMix {
  bool not_text = true;   // now and then a byte the conversion refuses
  bool eof_byte = false;  // now and then 0x1A
};

inline std::string RandomText(std::mt19937& rng, std::size_t max_length, TextMix mix = {}) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<int> pick(0, 99);
  const std::size_t n = length(rng);
  std::string text;
  while (text.size() < n) {
    const int p = pick(rng);
    if (p < 18) {
      text += '\t';
    } else if (p < 40) {
      text += ' ';
    } else if (p < 48) {
      text += '\n';
    } else if (p < 53) {
      text += '\r';
    } else if (p < 58) {
      text += "\x82\xA0";  // a double-byte character
    } else if (p < 60) {
      text += '\xB1';  // a single-byte katakana
    } else if (p < 61) {
      text += '\x0C';
    } else if (p == 61 && mix.not_text) {
      static constexpr char kRefused[] = {'\x01', '\x08', '\x7F', '\xFD', '\xFE', '\xFF'};
      text += kRefused[rng() % sizeof kRefused];
    } else if (p == 62 && mix.eof_byte) {
      text += '\x1A';
    } else {
      text += static_cast<char>('a' + rng() % 26);
    }
  }
  return text;
}

// Lines of the shapes the fast loop handles, and of those it hands back to
// the byte loop, with runs long enough to cross several blocks.
inline std::string RandomLines(std::mt19937& rng, std::size_t max_size) {
  auto below = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
  std::string text;
  while (text.size() < max_size) {
    for (unsigned n = below(4) == 0 ? below(20) : below(4); n > 0; --n) {
      text += below(3) == 0 ? ' ' : '\t';
    }
    for (unsigned words = below(6); words > 0; --words) {
      const unsigned length = below(4) == 0 ? below(150) : below(12);
      for (unsigned i = 0; i < length; ++i) {
        const unsigned pick = below(200);
        if (pick == 0) {
          text += '\x0C';
        } else if (pick == 1) {
          text += "\x82\xA0";
        } else {
          text += static_cast<char>('!' + below(94));
        }
      }
      // Between words: spaces, or a run with TABs that is re-expressed.
      for (unsigned n = below(3) == 0 ? below(18) : below(2); n > 0; --n) {
        text += below(2) == 0 ? ' ' : '\t';
      }
    }
    const unsigned end = below(10);
    text += end < 6 ? "\n" : end < 8 ? "\r\n" : end == 8 ? "\r" : "\r\r\n";
  }
  text.resize(std::min(text.size(), max_size));
  return text;
}

// Sizes of pieces to cut a text into, used in turn; 0 stands for the rest.
inline std::vector<std::size_t> RandomPieces(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      return {0};
    case 1:
      return {1 + rng() % 7, 1 + rng() % 70, 1 + rng() % 300};
    case 2:
      return {47, 48, 49, 63, 64, 65};
    default:
      return {1 + rng() % 4096};
  }
}

}  // namespace olvex::reference
