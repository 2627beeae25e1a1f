// Random texts biased toward the bytes the conversion cares about.
#pragma once

#include <cstdint>
#include <random>
#include <string>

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

}  // namespace olvex::reference
