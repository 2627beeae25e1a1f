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

  // The bits of the 64 bytes at `p`: the bytes the loop has to look at,
  // and the TABs among them.
  static void Mark(const unsigned char* p, const Constants& k, std::uint64_t& stops,
                   std::uint64_t& tabs) {
    const __m256i b0 = Load(p);
    const __m256i b1 = Load(p + 32);
    const auto of = [&k](__m256i b) {
      const __m256i low = _mm256_cmpgt_epi8(k.bound, _mm256_add_epi8(b, k.shift));
      return Bits(_mm256_or_si256(low, _mm256_cmpgt_epi8(b, k.below_del)));
    };
    stops = of(b0) | of(b1) << 32;
    tabs = Bits(_mm256_cmpeq_epi8(b0, k.tabs)) | Bits(_mm256_cmpeq_epi8(b1, k.tabs)) << 32;
  }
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
