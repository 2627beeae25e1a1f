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
  struct Window {
    __m256i b[2];
  };

  static __m256i Splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static std::uint64_t Bits(__m256i b) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(b));
  }

  static Window Load(const unsigned char* p) {
    return {{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))}};
  }
  static void Store(char* p, const Window& w) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w.b[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), w.b[1]);
  }
  // The bytes of byte_blocks.h's RunStops: 0xFD-0xFF and 0x00-0x1F, moved to
  // the lowest signed values, and 0x7F, the one byte above 0x7E.
  static std::uint64_t Stops(const Window& w) {
    const auto of = [](__m256i b) {
      const __m256i low = _mm256_cmpgt_epi8(Splat(0xA3), _mm256_add_epi8(b, Splat(0x83)));
      return Bits(_mm256_or_si256(low, _mm256_cmpgt_epi8(b, Splat(0x7E))));
    };
    return of(w.b[0]) | of(w.b[1]) << 32;
  }
  static unsigned TabBits(const unsigned char* p, unsigned& space_bits) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    space_bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8(static_cast<char>(kSpace)))));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8(static_cast<char>(kTab)))));
  }
  static void StoreTabs(char* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Splat(kTab));
  }
  static void StoreSpaces(char* p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_set1_epi8(static_cast<char>(kSpace)));
  }
  static unsigned LowestBit(std::uint64_t bits) { return static_cast<unsigned>(_tzcnt_u64(bits)); }
};

}  // namespace olvex

#else
#define OLVEX_WIDE_LANES 0
#endif
