// Tests of 16 bytes at a time with SSE2, the baseline of every x86-64 CPU,
// for the fast paths of the conversion. Elsewhere kHaveByteBlocks is false
// and only the plain byte loops run.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OLVEX_BYTE_BLOCKS 1
#else
#define OLVEX_BYTE_BLOCKS 0
#endif

namespace olvex {

inline constexpr bool kHaveByteBlocks = OLVEX_BYTE_BLOCKS != 0;
inline constexpr std::size_t kBlock = 16;

#if OLVEX_BYTE_BLOCKS

using Block = __m128i;

inline Block LoadBlock(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreBlock(char* p, Block b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b); }
inline Block Splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
inline unsigned Bits(Block b) { return static_cast<unsigned>(_mm_movemask_epi8(b)); }
inline unsigned EqualBits(Block b, Block c) { return Bits(_mm_cmpeq_epi8(b, c)); }

// Bytes the fast loop stops at: those a run of ordinary bytes and spaces
// inside a line cannot hold, 0x00-0x0D (TAB, LF and CR among them), 0x1A in
// a file, 0x7F and 0xFD-0xFF, and with them the rest of 0x0E-0x1F, which
// text hardly holds and the plain loop takes: one range and one byte, two
// tests.
struct RunStops {
  // 0xFD-0xFF and 0x00-0x1F become 0x80-0xA2, the 35 lowest signed values.
  Block shift = Splat(0x83);
  Block bound = Splat(0xA3);
  Block below_del = Splat(0x7E);  // signed, only 0x7F is above it

  Block Of(Block b) const {
    const Block low = _mm_cmpgt_epi8(bound, _mm_add_epi8(b, shift));
    return _mm_or_si128(low, _mm_cmpgt_epi8(b, below_del));
  }
};

// Bytes that make a file refused: 0x00-0x08, 0x1A, 0x7F, 0xFD-0xFF.
struct RefusedBytes {
  Block shift = Splat(3);  // 0xFD-0xFF and 0x00-0x08 become 0x00-0x0B
  Block top = Splat(0x0B);
  Block eof = Splat(0x1A);
  Block del = Splat(0x7F);

  Block Of(Block b) const {
    const Block moved = _mm_add_epi8(b, shift);
    const Block low = _mm_cmpeq_epi8(_mm_min_epu8(moved, top), moved);
    return _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(b, eof), _mm_cmpeq_epi8(b, del)));
  }
};

#endif

}  // namespace olvex
