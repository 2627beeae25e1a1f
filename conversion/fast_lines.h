// The tab engine's fast loop over whole lines, 64 bytes at a time: on 16-byte
// blocks (SSE2, tab_engine_fast.cpp), where the CPU has AVX2 on 32-byte ones
// (tab_engine_wide.cpp), and where it has AVX-512 on 64-byte ones with mask
// registers (tab_engine_mask.cpp); the loop itself is conversion/fast_kernel.h.
// It takes the common bytes of a text, ordinary runs, short convertible
// stretches, LF and CR LF, and hands everything else back to the engine's
// byte loop. Only built where kHaveByteBlocks holds.
#pragma once

#include <cstddef>

#include "conversion/engine_output.h"

namespace olvex {

// The fast loop takes a line that starts at least kFastReach bytes before
// the end, and reads no further than that from its start; it writes less
// than kFastRoom bytes from the output cursor at the line's start.
// fast_kernel.h checks both against the loop's blocks.
inline constexpr std::ptrdiff_t kFastReach = 256;
inline constexpr std::size_t kFastRoom = 384;

// The engine's place in the text where the fast loop starts, and where it
// stops on return.
struct FastPosition {
  unsigned column;  // of the next byte, modulo 8
  bool line_start;  // the next byte starts a line; else it is inside one, after an ordinary byte
  bool changed;     // the output so far differs from the input
  bool saw_lf;
};

// Which blocks the loop runs on.
enum class FastLanes {
  kNarrow,  // 16 bytes, on every CPU the fast loop is built for
  kWide,    // 32 bytes: only where HaveWideLanes()
  kMask,    // 64 bytes and mask registers: only where HaveMaskLanes()
};

// Whether this CPU runs the wide loop (AVX2, BMI1 and BMI2).
bool HaveWideLanes();
// Whether it runs the mask loop (AVX-512 F, BW, VL and VBMI2, BMI1, BMI2
// and POPCNT).
bool HaveMaskLanes();

// Converts from `p` while the bytes are of the kinds the loop takes and at
// least kFastReach bytes are left before `end`; returns where the byte loop
// has to go on, with `at` brought up to date. `crlf`: file line ends.
template <class Out>
const unsigned char* FastLines(const unsigned char* p, const unsigned char* end, bool crlf,
                               FastLanes lanes, FastPosition& at, Out& out);

// The same for the last bytes of a piece, fewer than kFastReach: they run on a
// padded copy, so nothing is read past `end` and nothing written past what
// they convert to.
template <class Out>
const unsigned char* FastTail(const unsigned char* p, const unsigned char* end, bool crlf,
                              FastLanes lanes, FastPosition& at, Out& out);

// The wide loop, in tab_engine_wide.cpp.
template <bool kCrLf, class Out>
const unsigned char* WideFastLines(const unsigned char* p, const unsigned char* end,
                                   FastPosition& at, Out& out);
// The mask loop, in tab_engine_mask.cpp.
template <bool kCrLf, class Out>
const unsigned char* MaskFastLines(const unsigned char* p, const unsigned char* end,
                                   FastPosition& at, Out& out);

}  // namespace olvex
