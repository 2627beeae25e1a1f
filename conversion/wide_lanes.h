// The fast loop's byte tests on 32-byte blocks (AVX2). Only for
// tab_engine_wide.cpp, which alone is built for CPUs with AVX2, BMI1 and
// BMI2 and runs only where the CPU says it has them: nothing here may be
// used by any other file.
#pragma once

#if defined(__AVX2__) && defined(__BMI__) && defined(__BMI2__)
#define OLVEX_WIDE_LANES 1

#include <immintrin.h>

#include <cstdint>

#include "conversion/byte_classes.h"

namespace olvex {

struct WideLanes {
  static __m256i Splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static std::uint64_t Bits(__m256i b) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(b));
  }
  static unsigned Bits(__m128i b) { return static_cast<unsigned>(_mm_movemask_epi8(b)); }

  // Made once for a run of the loop and kept in registers: the compiler
  // sees values it cannot make again from immediates at each use, which it
  // otherwise does, three instructions a time.
  static __m256i Kept(unsigned char c) {
    __m256i v = Splat(c);
    __asm__("" : "+x"(v));
    return v;
  }
  struct Constants {
    // The bytes of byte_blocks.h's RunStops: 0xFD-0xFF and 0x00-0x1F, moved
    // to the lowest signed values, and 0x7F, the one byte above 0x7E.
    __m256i shift = Kept(0x83);
    __m256i bound = Kept(0xA3);
    __m256i below_del = Kept(0x7E);
    __m256i tabs = Kept(kTab);
    __m256i spaces = Kept(kSpace);
  };

  // What the marks of a block take from the bytes before it: whether the
  // last of them was one to look at, in its last byte.
  using Carry = __m256i;
  static Carry CarryOf(bool stop, const Constants&) {
    return stop ? _mm256_set1_epi8(-1) : _mm256_setzero_si256();
  }

  // Stores the marks of the 64 bytes at `p`: the bytes the loop has to look
  // at, but for the TABs right after one (see FastKernel::Lines). That is
  // worked out on the blocks, each shifted by a byte, not on their bits.
  static void Mark(const unsigned char* p, const Constants& k, Carry& carry, std::uint64_t* out) {
    const __m256i b0 = Load(p);
    const __m256i b1 = Load(p + 32);
    const auto stops = [&k](__m256i b) {
      const __m256i low = _mm256_cmpgt_epi8(k.bound, _mm256_add_epi8(b, k.shift));
      return _mm256_or_si256(low, _mm256_cmpgt_epi8(b, k.below_del));
    };
    // Byte i of the result is byte i - 1 of `now`, byte 0 the last of `before`.
    const auto one_on = [](__m256i before, __m256i now) {
      return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(before, now, 0x21), 15);
    };
    const auto marks = [&k](__m256i b, __m256i s, __m256i s_before) {
      const __m256i taken = _mm256_and_si256(_mm256_cmpeq_epi8(b, k.tabs), s_before);
      return Bits(_mm256_andnot_si256(taken, s));
    };
    const __m256i s0 = stops(b0);
    const __m256i s1 = stops(b1);
    // Each half stored as it is, rather than joined to the other first.
    const auto m0 = static_cast<std::uint32_t>(marks(b0, s0, one_on(carry, s0)));
    const auto m1 = static_cast<std::uint32_t>(marks(b1, s1, one_on(s0, s1)));
    carry = s1;
    __builtin_memcpy(reinterpret_cast<unsigned char*>(out), &m0, sizeof m0);
    __builtin_memcpy(reinterpret_cast<unsigned char*>(out) + sizeof m0, &m1, sizeof m1);
  }
  // No list of the marks: the line loop reads them as bits.
  static constexpr bool kMarkList = false;
  // Stores the 128 bytes at `from` at `p`.
  static void Copy(char* p, const unsigned char* from) {
    const __m256i b0 = Load(from);
    const __m256i b1 = Load(from + 32);
    const __m256i b2 = Load(from + 64);
    const __m256i b3 = Load(from + 96);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), b0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), b1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), b2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 96), b3);
  }
  // The TABs and the spaces among the 16 bytes at `p`.
  static unsigned TabBits(const unsigned char* p, const Constants& k, unsigned& space_bits) {
    return HeadBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k, space_bits);
  }
  // 32 TABs, 16 spaces: whole blocks past what a stretch keeps.
  static void StoreTabs(char* p, const Constants& k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), k.tabs);
  }
  static void StoreSpaces(char* p, const Constants& k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(k.spaces));
  }
  // 64 for none.
  static constexpr unsigned kLowestBitOfNone = 64;
  static unsigned LowestBit(std::uint64_t bits) { return static_cast<unsigned>(_tzcnt_u64(bits)); }

 private:
  static __m256i Load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static unsigned HeadBits(__m128i head, const Constants& k, unsigned& space_bits) {
    space_bits = Bits(_mm_cmpeq_epi8(head, _mm256_castsi256_si128(k.spaces)));
    return Bits(_mm_cmpeq_epi8(head, _mm256_castsi256_si128(k.tabs)));
  }
};

}  // namespace olvex

#else
#define OLVEX_WIDE_LANES 0
#endif
