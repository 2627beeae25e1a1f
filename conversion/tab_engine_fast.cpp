#include "conversion/byte_blocks.h"

#if OLVEX_BYTE_BLOCKS

#include <array>
#include <cstring>

#include "conversion/fast_kernel.h"
#include "conversion/fast_lines.h"
#include "conversion/narrow_lanes.h"

namespace olvex {
namespace {

// The copy the last bytes of a piece run on: fewer than kFastReach bytes,
// then TABs, at least a stretch's head of them, so that a stretch reaching
// past the bytes is too long for the fast loop and it stops there at the
// latest.
constexpr std::size_t kTailCopy = 2 * std::size_t{kFastReach};
static_assert(kTailCopy - (std::size_t{kFastReach} - 1) >= kStretchHead);
// Its output, kept aside: two bytes for each byte, and what a line writes
// ahead.
constexpr std::size_t kTailOutput = 2 * std::size_t{kFastReach} + kFastRoom;

}  // namespace

template <class Out>
const unsigned char* FastLines(const unsigned char* p, const unsigned char* const end,
                               const bool crlf, const FastLanes lanes, FastPosition& at, Out& out) {
  using Narrow = FastKernel<NarrowLanes>;
  if (lanes == FastLanes::kMask) {
    return crlf ? MaskFastLines<true>(p, end, at, out) : MaskFastLines<false>(p, end, at, out);
  }
  if (lanes == FastLanes::kWide) {
    return crlf ? WideFastLines<true>(p, end, at, out) : WideFastLines<false>(p, end, at, out);
  }
  return crlf ? Narrow::Lines<true>(p, end, at, out) : Narrow::Lines<false>(p, end, at, out);
}

template <class Out>
const unsigned char* FastTail(const unsigned char* p, const unsigned char* const end,
                              const bool crlf, const FastLanes lanes, FastPosition& at, Out& out) {
  std::array<unsigned char, kTailCopy> in;
  const auto size = static_cast<std::size_t>(end - p);
  std::memcpy(in.data(), p, size);
  std::memset(in.data() + size, kTab, in.size() - size);
  const unsigned char* stopped = nullptr;
  if constexpr (Out::kWrites) {
    // The room the caller gave may be short of what a line writes ahead.
    std::array<char, kTailOutput> kept;
    BufferOut aside{kept.data(), kept.data() + kept.size()};
    stopped = FastLines(in.data(), in.data() + in.size(), crlf, lanes, at, aside);
    out.Copy(reinterpret_cast<const unsigned char*>(kept.data()),
             static_cast<std::size_t>(aside.p - kept.data()));
  } else {
    stopped = FastLines(in.data(), in.data() + in.size(), crlf, lanes, at, out);
  }
  return p + (stopped - in.data());
}

template const unsigned char* FastLines(const unsigned char*, const unsigned char*, bool, FastLanes,
                                        FastPosition&, BufferOut&);
template const unsigned char* FastLines(const unsigned char*, const unsigned char*, bool, FastLanes,
                                        FastPosition&, NoOut&);
template const unsigned char* FastTail(const unsigned char*, const unsigned char*, bool, FastLanes,
                                       FastPosition&, BufferOut&);
template const unsigned char* FastTail(const unsigned char*, const unsigned char*, bool, FastLanes,
                                       FastPosition&, NoOut&);

}  // namespace olvex

#endif  // OLVEX_BYTE_BLOCKS
