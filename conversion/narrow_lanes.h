// The fast loop's byte tests on 16-byte blocks (SSE2), which every x86-64
// CPU has. Only for tab_engine_fast.cpp: conversion/wide_lanes.h is the same
// on 32-byte blocks, and fast_kernel.h is written once for either.
#pragma once

#include "conversion/byte_blocks.h"

#if OLVEX_BYTE_BLOCKS

#include <cstdint>

#include "conversion/byte_classes.h"

namespace olvex {

struct NarrowLanes {
  // Made once for a run of the loop and kept in registers: the compiler
  // sees values it cannot make again from immediates at each use.
  static Block Kept(Block v) {
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#endif
    return v;
  }
  struct Constants {
    RunStops stops{Kept(Splat(0x83)), Kept(Splat(0xA3)), Kept(Splat(0x7E))};
    Block tabs = Kept(Splat(kTab));
    Block spaces = Kept(Splat(kSpace));
  };

  // What the marks of a block take from the bytes before it: whether the
  // last of them was one to look at, as bit 0.
  using Carry = std::uint64_t;
  static Carry CarryOf(bool stop, const Constants&) { return stop ? 1 : 0; }

  // Stores the marks of the 64 bytes at `p`: the bytes the loop has to look
  // at, but for the TABs right after one (see FastKernel::Lines).
  static void Mark(const unsigned char* p, const Constants& k, Carry& carry, std::uint64_t* out) {
    const Block b0 = LoadBlock(p);
    const Block b1 = LoadBlock(p + kBlock);
    const Block b2 = LoadBlock(p + 2 * kBlock);
    const Block b3 = LoadBlock(p + 3 * kBlock);
    const auto bits = [](unsigned m0, unsigned m1, unsigned m2, unsigned m3) {
      return std::uint64_t{m0} | std::uint64_t{m1} << kBlock | std::uint64_t{m2} << 2 * kBlock |
             std::uint64_t{m3} << 3 * kBlock;
    };
    const std::uint64_t stops = bits(Bits(k.stops.Of(b0)), Bits(k.stops.Of(b1)),
                                     Bits(k.stops.Of(b2)), Bits(k.stops.Of(b3)));
    const std::uint64_t tabs = bits(EqualBits(b0, k.tabs), EqualBits(b1, k.tabs),
                                    EqualBits(b2, k.tabs), EqualBits(b3, k.tabs));
    *out = stops & ~(tabs & (stops << 1 | carry));
    carry = stops >> 63;
  }
  // No list of the marks: the line loop reads them as bits.
  static constexpr bool kMarkList = false;
  // Stores the 128 bytes at `from` at `p`, in two rounds of four blocks.
  static void Copy(char* p, const unsigned char* from) {
    for (const std::size_t half : {std::size_t{0}, 4 * kBlock}) {
      const Block b0 = LoadBlock(from + half);
      const Block b1 = LoadBlock(from + half + kBlock);
      const Block b2 = LoadBlock(from + half + 2 * kBlock);
      const Block b3 = LoadBlock(from + half + 3 * kBlock);
      StoreBlock(p + half, b0);
      StoreBlock(p + half + kBlock, b1);
      StoreBlock(p + half + 2 * kBlock, b2);
      StoreBlock(p + half + 3 * kBlock, b3);
    }
  }
  // The TABs and the spaces among the 16 bytes at `p`.
  static unsigned TabBits(const unsigned char* p, const Constants& k, unsigned& space_bits) {
    const Block head = LoadBlock(p);
    space_bits = Bits(_mm_cmpeq_epi8(head, k.spaces));
    return Bits(_mm_cmpeq_epi8(head, k.tabs));
  }
  // 32 TABs, 16 spaces: whole blocks past what a stretch keeps.
  static void StoreTabs(char* p, const Constants& k) {
    StoreBlock(p, k.tabs);
    StoreBlock(p + kBlock, k.tabs);
  }
  static void StoreSpaces(char* p, const Constants& k) { StoreBlock(p, k.spaces); }
  // None has no lowest bit here (bits must not be 0).
  static constexpr unsigned kLowestBitOfNone = 0;
  static unsigned LowestBit(std::uint64_t bits) {
    return static_cast<unsigned>(__builtin_ctzll(bits));
  }
};

}  // namespace olvex

#endif  // OLVEX_BYTE_BLOCKS
