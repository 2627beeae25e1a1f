// The fast loop's byte tests on 64-byte blocks with mask registers
// (AVX-512 F, BW, VL and VBMI2). Only for tab_engine_mask.cpp, which alone is built
// for such CPUs and runs only where the CPU says it is one: nothing here may
// be used by any other file.
#pragma once

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && \
    defined(__AVX512VBMI2__) && defined(__BMI__) && defined(__BMI2__) && defined(__POPCNT__)
#define OLVEX_MASK_LANES 1

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "conversion/byte_classes.h"

namespace olvex {

struct MaskLanes {
  // Made once for a run of the loop and kept in registers: the compiler
  // sees values it cannot make again from immediates at each use.
  template <class Vector>
  static Vector Kept(Vector v) {
    __asm__("" : "+v"(v));
    return v;
  }
  static __m512i Bytes(unsigned char c) { return Kept(_mm512_set1_epi8(static_cast<char>(c))); }
  struct Constants {
    // The bytes of byte_blocks.h's RunStops: 0xFD-0xFF and 0x00-0x1F, moved
    // to 0x00-0x22 (unsigned), and 0x7F.
    __m512i shift = Bytes(0x03);
    __m512i bound = Bytes(0x23);
    __m512i del = Bytes(0x7F);
    __m512i tabs = Bytes(kTab);
    // A line's head and a stretch's output are narrower: their own, since
    // parts of the wide ones are not to be had without a move.
    __m128i head_tabs = Kept(_mm_set1_epi8(kTab));
    __m128i head_spaces = Kept(_mm_set1_epi8(kSpace));
    __m256i out_tabs = Kept(_mm256_set1_epi8(kTab));
  };

  // What the marks of a block take from the bytes before it: whether the
  // last of them was one to look at, as bit 0.
  using Carry = std::uint64_t;
  static Carry CarryOf(bool stop, const Constants&) { return stop ? 1 : 0; }

  // Stores the marks of the 64 bytes at `p`: the bytes the loop has to look
  // at, but for the TABs right after one (see FastKernel::Lines). One block,
  // one word: three compares straight into mask registers.
  static void Mark(const unsigned char* p, const Constants& k, Carry& carry, std::uint64_t* out) {
    *out = Marks(p, k, carry);
  }
  static std::uint64_t Marks(const unsigned char* p, const Constants& k, Carry& carry) {
    const __m512i b = _mm512_loadu_si512(p);
    // In mask registers throughout: the TABs after a byte to look at are
    // compared only there.
    const __mmask64 stops =
        _kor_mask64(_mm512_cmplt_epu8_mask(_mm512_add_epi8(b, k.shift), k.bound),
                    _mm512_cmpeq_epi8_mask(b, k.del));
    const __mmask64 after = _kor_mask64(_kshiftli_mask64(stops, 1), _cvtu64_mask64(carry));
    const __mmask64 taken = _mm512_mask_cmpeq_epi8_mask(after, b, k.tabs);
    carry = _cvtmask64_u64(_kshiftri_mask64(stops, 63));
    return _cvtmask64_u64(_kandn_mask64(taken, stops));
  }
  // The marks also as a list of their places, so that the line loop finds a
  // line's end in one load (see FastKernel::ListLines): each word's bits
  // made places by compressing the places of all, with no branch on how
  // many there are.
  static constexpr bool kMarkList = true;
  class MarkList {
   public:
    explicit MarkList(std::uint16_t* to) : end_(to) {}
    // The places of the next block's marks.
    void Add(std::uint64_t marks) {
      const auto low = static_cast<std::uint32_t>(marks);
      const auto high = static_cast<std::uint32_t>(marks >> 32);
      _mm512_storeu_si512(end_, _mm512_maskz_compress_epi16(low, low_));
      _mm512_storeu_si512(end_ + _mm_popcnt_u32(low), _mm512_maskz_compress_epi16(high, high_));
      end_ += _mm_popcnt_u64(marks);
      low_ = _mm512_add_epi16(low_, step_);
      high_ = _mm512_add_epi16(high_, step_);
    }
    // Places written at once past the list's end.
    static constexpr std::size_t kSpill = 32;
    std::uint16_t* end() const { return end_; }

   private:
    std::uint16_t* end_;
    __m512i low_ = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i high_ = _mm512_add_epi16(low_, _mm512_set1_epi16(32));
    __m512i step_ = _mm512_set1_epi16(64);
  };
  // How a line's head starts: its TABs, and its blanks (TABs and spaces),
  // up to 16 bytes; 16 or more for a head all blank.
  static void Head(const unsigned char* p, const Constants& k, std::size_t& tabs,
                   std::size_t& blanks) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __mmask16 not_tab = _mm_cmpneq_epi8_mask(head, k.head_tabs);
    const __mmask16 not_blank = _mm_mask_cmpneq_epi8_mask(not_tab, head, k.head_spaces);
    tabs = _tzcnt_u64(_cvtmask16_u32(not_tab));
    blanks = _tzcnt_u64(_cvtmask16_u32(not_blank));
  }
  // Stores the 128 bytes at `from` at `p`.
  static void Copy(char* p, const unsigned char* from) {
    const __m512i b0 = _mm512_loadu_si512(from);
    const __m512i b1 = _mm512_loadu_si512(from + 64);
    _mm512_storeu_si512(p, b0);
    _mm512_storeu_si512(p + 64, b1);
  }
  // The TABs and the spaces among the 16 bytes at `p`.
  static unsigned TabBits(const unsigned char* p, const Constants& k, unsigned& space_bits) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    space_bits = _cvtmask16_u32(_mm_cmpeq_epi8_mask(head, k.head_spaces));
    return _cvtmask16_u32(_mm_cmpeq_epi8_mask(head, k.head_tabs));
  }
  // 32 TABs, 16 spaces: whole blocks past what a stretch keeps.
  static void StoreTabs(char* p, const Constants& k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), k.out_tabs);
  }
  static void StoreSpaces(char* p, const Constants& k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), k.head_spaces);
  }
  // 64 for none.
  static constexpr unsigned kLowestBitOfNone = 64;
  static unsigned LowestBit(std::uint64_t bits) { return static_cast<unsigned>(_tzcnt_u64(bits)); }
};

}  // namespace olvex

#else
#define OLVEX_MASK_LANES 0
#endif
