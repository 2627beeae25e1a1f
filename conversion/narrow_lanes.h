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
    Block lfs = Kept(Splat(kLf));
  };

  // The marks of the 64 bytes at `p`: the bytes the loop has to look at,
  // and the LFs among them.
  static void Mark(const unsigned char* p, const Constants& k, std::uint64_t& stops,
                   std::uint64_t& lfs) {
    stops = 0;
    lfs = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const Block b = LoadBlock(p + i * kBlock);
      stops |= std::uint64_t{Bits(k.stops.Of(b))} << i * kBlock;
      lfs |= std::uint64_t{EqualBits(b, k.lfs)} << i * kBlock;
    }
  }
  // Stores the 128 bytes at `from` at `p`.
  static void Copy(char* p, const unsigned char* from) {
    for (unsigned i = 0; i < 8; ++i) StoreBlock(p + i * kBlock, LoadBlock(from + i * kBlock));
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
  static unsigned LowestBit(std::uint64_t bits) {
    return static_cast<unsigned>(__builtin_ctzll(bits));
  }
  static unsigned LowestBitOr64(std::uint64_t bits) { return bits == 0 ? 64 : LowestBit(bits); }
};

}  // namespace olvex

#endif  // OLVEX_BYTE_BLOCKS
