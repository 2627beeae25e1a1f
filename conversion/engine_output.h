// Where the tab engine's loops put their output: a buffer, or nowhere when
// only the decisions are wanted. Both loops are written once for either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/byte_classes.h"

namespace olvex {

// Output into a buffer the caller sized with TabEngine::MaxOutput. The fast
// loop stores whole blocks ahead of the output it keeps, within `limit`.
struct BufferOut {
  char* p;
  char* limit;
  static constexpr bool kWrites = true;
  void Put(unsigned char c) { *p++ = static_cast<char>(c); }
  // LF, or CR LF: both bytes stored at once.
  void PutLineEnd(bool cr) {
    const char pair[2] = {static_cast<char>(cr ? kCr : kLf), static_cast<char>(kLf)};
    std::memcpy(p, pair, 2);
    p += cr ? 2 : 1;
  }
  void Fill(unsigned char c, std::uint64_t n) {
    std::memset(p, c, n);
    p += n;
  }
  void Copy(const unsigned char* from, std::size_t n) {
    std::memcpy(p, from, n);
    p += n;
  }
  bool Room(std::size_t n) const { return static_cast<std::size_t>(limit - p) >= n; }
  void Advance(std::size_t n) { p += n; }
};

// No output: the decisions alone.
struct NoOut {
  static constexpr bool kWrites = false;
  void Put(unsigned char) {}
  void PutLineEnd(bool) {}
  void Fill(unsigned char, std::uint64_t) {}
  void Copy(const unsigned char*, std::size_t) {}
  bool Room(std::size_t) const { return true; }
  void Advance(std::size_t) {}
};

}  // namespace olvex
