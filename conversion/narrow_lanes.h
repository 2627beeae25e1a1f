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
  struct Window {
    Block b[4];
  };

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

  static Window Load(const unsigned char* p) {
    return {{LoadBlock(p), LoadBlock(p + kBlock), LoadBlock(p + 2 * kBlock),
             LoadBlock(p + 3 * kBlock)}};
  }
  static void Store(char* p, const Window& w) {
    for (int i = 0; i < 4; ++i) StoreBlock(p + i * kBlock, w.b[i]);
  }
  // One bit for each byte of the window that the loop has to look at.
  static std::uint64_t Stops(const Window& w, const Constants& k) {
    const auto bits = [&](int i) { return std::uint64_t{Bits(k.stops.Of(w.b[i]))}; };
    return bits(0) | bits(1) << kBlock | bits(2) << 2 * kBlock | bits(3) << 3 * kBlock;
  }
  // The TABs and the spaces among the window's first 16 bytes.
  static unsigned HeadBits(const Window& w, const Constants& k, unsigned& space_bits) {
    space_bits = Bits(_mm_cmpeq_epi8(w.b[0], k.spaces));
    return Bits(_mm_cmpeq_epi8(w.b[0], k.tabs));
  }
  // The same among the 16 bytes at `p`.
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
};

}  // namespace olvex

#endif  // OLVEX_BYTE_BLOCKS
