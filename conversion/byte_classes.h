// How the conversion classifies single bytes.
#pragma once

#include <cstdint>

namespace olvex {

inline constexpr unsigned char kTab = 0x09;
inline constexpr unsigned char kLf = 0x0A;
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kSpace = 0x20;
inline constexpr unsigned char kEof = 0x1A;  // ends text-mode input on the target system

// Bytes the tab conversion refuses to touch: control bytes below TAB, DEL, and
// the three bytes no code page 932 text uses. 0x00 is here too: a text never
// holds one, and cutting the text at it would drop everything behind it.
constexpr bool IsNotText(unsigned char c) { return c <= 0x08 || c == 0x7F || c >= 0xFD; }

// The stricter test of a file's first bytes: TAB, LF, VT, FF, CR, printable
// ASCII, and 0x80-0xFC (lead, trail and single-byte katakana of code page 932).
constexpr bool IsSampleText(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

}  // namespace olvex
