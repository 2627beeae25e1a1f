#include "conversion/byte_blocks.h"

#if OLVEX_BYTE_BLOCKS

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "conversion/byte_classes.h"
#include "conversion/fast_lines.h"
#include "conversion/tab_stops.h"

namespace olvex {
namespace {

// Bytes classified at once: four blocks, one bit each in a 64-bit mask.
constexpr std::size_t kWindow = 4 * kBlock;
static_assert(kWindow == 64, "a window's stop bits fill one std::uint64_t");

// What a round reads from the start of its window: a step copies the four
// blocks at its first byte, which lies inside the window; a stretch is read
// from the 16 bytes at its start, at most two bytes past the window (after a
// CR LF in its last byte).
constexpr std::size_t kLastStepStart = kWindow - 1;
constexpr std::size_t kLastStretchStart = kWindow + 1;
static_assert(kLastStepStart + kWindow <= std::size_t{kFastReach});
static_assert(kLastStretchStart + kBlock <= std::size_t{kFastReach});

// What a round writes: the input it takes before any store is at most
// kLastStretchStart bytes, and a byte becomes at most two (a TAB two TABs, an
// LF CR LF). A store then reaches at most kStoreAhead past the cursor: the
// four blocks of a copy, or the two blocks of TABs and the block of spaces of
// a short stretch.
constexpr std::size_t kMaxShortTabs = 2 * (kBlock - 1);  // of 15 TABs from column 0
constexpr std::size_t kStoreAhead = std::max(kWindow, kMaxShortTabs + kBlock);
static_assert(kMaxShortTabs <= 2 * kBlock, "the two blocks of TABs cover a short stretch's");
static_assert(kOutputTabWidth - 1 <= kBlock, "one block of spaces covers a stretch's");
static_assert(2 * kLastStretchStart + kStoreAhead <= kFastRoom);

// The copy the last bytes of a piece run on: fewer than kFastReach bytes,
// then TABs, at least a block of them, so that a stretch reaching past the
// bytes is too long for the fast loop and it stops there at the latest.
constexpr std::size_t kTailCopy = 2 * std::size_t{kFastReach};
static_assert(kTailCopy - (std::size_t{kFastReach} - 1) >= kBlock);
// Its output, kept aside: two bytes for each byte, and what a round writes
// ahead.
constexpr std::size_t kTailOutput = 2 * std::size_t{kFastReach} + kFastRoom;

// A convertible stretch as the fast loop reads it: from the 16 bytes at its
// start, which is the start of a line (column 0) or a TAB in `column`.
struct ShortStretch {
  unsigned length;      // bytes of whitespace; kBlock: 16 or more, not measured
  unsigned tabs;        // written at 4-column stops as tabs TABs
  unsigned spaces;      // then spaces spaces
  unsigned end_column;  // the column after it, modulo 8
  bool same;            // which are the very bytes read
};

// Any other mix of TABs and spaces, one byte at a time; it is never written
// as it was read, since the output is TABs then spaces.
ShortStretch MixedStretch(unsigned length, unsigned tab_bits, unsigned column) {
  unsigned width = 0;
  for (unsigned i = 0; i < length; ++i) {
    width += (tab_bits >> i & 1) != 0 ? InputTabSpan(column + width) : 1;
  }
  const unsigned start_mod4 = column % kOutputTabWidth;
  return {length, static_cast<unsigned>(OutputTabs(start_mod4, width)),
          static_cast<unsigned>(OutputSpaces(start_mod4, width)), (column + width) % kInputTabWidth,
          false};
}

// The stretch starting at bit 0 of `tab_bits` and `space_bits`, which mark
// the TABs and spaces from there on; a zero bit past what they cover ends it.
// (64 bits for 16 bytes: the counts below are then never of zero bits, and
// the compiler needs no test for that.)
inline ShortStretch MeasureStretch(std::uint64_t tab_bits, std::uint64_t space_bits,
                                   unsigned column) {
  const auto length = static_cast<unsigned>(std::countr_zero(~(tab_bits | space_bits)));
  if (length >= kBlock) return {length, 0, 0, 0, false};
  const auto run_tabs = static_cast<unsigned>(tab_bits) & ((1u << length) - 1);
  if ((run_tabs & (run_tabs + 1)) != 0) return MixedStretch(length, run_tabs, column);
  // TAB^a SPACE^b, the common shape. From column 0 it covers 8a + b columns;
  // from a TAB in column c (then a >= 1) the first TAB covers 8 - c, so
  // 8a - c + b. No branch on a or b; the TABs and spaces come from the rule
  // that the byte loop uses.
  const auto a = static_cast<unsigned>(std::countr_zero(~run_tabs));
  const unsigned b = length - a;
  const unsigned width = a * kInputTabWidth - column + b;
  const unsigned start_mod4 = column % kOutputTabWidth;
  const auto tabs = static_cast<unsigned>(OutputTabs(start_mod4, width));
  const auto spaces = static_cast<unsigned>(OutputSpaces(start_mod4, width));
  return {length, tabs, spaces, (column + width) % kInputTabWidth, tabs == a && spaces == b};
}

// The stretch at `q`, read from the 16 bytes there.
inline ShortStretch ReadStretch(const unsigned char* q, unsigned column) {
  const Block head = LoadBlock(q);
  return MeasureStretch(EqualBits(head, Splat(kTab)), EqualBits(head, Splat(kSpace)), column);
}

// A stretch of fewer than 16 bytes: at most kMaxShortTabs TABs, then at most
// three spaces, stored as whole blocks.
template <class Out>
inline void WriteStretch(std::uint64_t tabs, std::uint64_t spaces, Out& out) {
  if constexpr (Out::kWrites) {
    StoreBlock(out.p, Splat(kTab));
    StoreBlock(out.p + kBlock, Splat(kTab));
    StoreBlock(out.p + tabs, Splat(kSpace));
  }
  out.Advance(tabs + spaces);
}

}  // namespace

// A window of input is classified first into one bit mask of the bytes that
// need a look. The loop goes from one of them to the next, copying what lies
// between as it stands. At a line end it writes LF or CR LF and then the
// next line's leading stretch (maybe empty); at a TAB inside a line, the
// stretch that the TAB starts. A stretch is read from the 16 bytes at its
// start in one go, with no byte loop.
template <class Out>
const unsigned char* FastLines(const unsigned char* p, const unsigned char* const end,
                               const bool crlf, FastPosition& at, Out& sink) {
  // Local copies: the bytes written could otherwise alias the output cursor
  // and the flags, which would then live in memory.
  Out out = sink;
  bool changed = at.changed;
  bool saw_lf = at.saw_lf;
  const RunStops stops;

  // Between steps: the input before window + i is converted and its output
  // lies before out.p; window + i is inside a line and not in a stretch, so a
  // space there is copied and a TAB there starts a stretch. Columns are
  // counted from `origin`, a place in column 0 modulo 8 (the line's start, or
  // as if the last stretch had been as many bytes as columns).
  const unsigned char* window = p;
  std::size_t i = 0;
  auto origin = reinterpret_cast<std::uintptr_t>(p) - at.column;
  const auto column_of = [&origin](const unsigned char* q) {
    return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(q) - origin) % kInputTabWidth);
  };
  const auto leave = [&](const unsigned char* q, bool at_line_start) {
    // Inside a line the byte at q is no whitespace, so the indent flag no
    // longer matters for it; it is cleared as the byte loop would have it.
    at = {at_line_start ? 0 : column_of(q), at_line_start, changed, saw_lf};
    sink = out;
    return q;
  };
  // Writes a measured stretch that starts at window + j and moves window + i
  // past it.
  const auto take = [&](std::size_t j, const ShortStretch& stretch) {
    WriteStretch(stretch.tabs, stretch.spaces, out);
    changed |= !stretch.same;
    i = j + stretch.length;
    origin = reinterpret_cast<std::uintptr_t>(window + i) - stretch.end_column;
  };

  const auto room = [&] { return end - window >= kFastReach && out.Room(kFastRoom); };
  bool line_start = at.line_start;  // on entry only: the byte at p starts a line
  if (line_start && room()) {
    const ShortStretch lead = ReadStretch(window, 0);
    if (lead.length >= kBlock) return leave(window, true);  // the byte loop takes long runs
    take(0, lead);
    line_start = false;
  }
  while (room()) {
    const Block b0 = LoadBlock(window);
    const Block b1 = LoadBlock(window + kBlock);
    const Block b2 = LoadBlock(window + 2 * kBlock);
    const Block b3 = LoadBlock(window + 3 * kBlock);
    const auto bits = [](unsigned m0, unsigned m1, unsigned m2, unsigned m3) {
      return std::uint64_t{m0 | m1 << kBlock} | std::uint64_t{m2 | m3 << kBlock} << 2 * kBlock;
    };
    const std::uint64_t stop =
        bits(Bits(stops.Of(b0)), Bits(stops.Of(b1)), Bits(stops.Of(b2)), Bits(stops.Of(b3)));
    // Each step starts with i < kWindow.
    while (true) {
      // Copy up to the next byte that needs a look, or to the end of the window.
      if constexpr (Out::kWrites) {
        StoreBlock(out.p, LoadBlock(window + i));
        StoreBlock(out.p + kBlock, LoadBlock(window + i + kBlock));
        StoreBlock(out.p + 2 * kBlock, LoadBlock(window + i + 2 * kBlock));
        StoreBlock(out.p + 3 * kBlock, LoadBlock(window + i + 3 * kBlock));
      }
      const std::uint64_t ahead = stop & (~std::uint64_t{0} << i);
      if (ahead == 0) {
        out.Advance(kWindow - i);
        i = kWindow;
        break;
      }
      const auto e = static_cast<std::size_t>(std::countr_zero(ahead));
      out.Advance(e - i);
      // The stretch that follows a line end, in column 0, or that a TAB
      // starts. Each reads its own, so that the line's start is measured
      // for column 0 alone.
      std::size_t j = e;
      ShortStretch stretch;
      if (window[e] == kLf) {
        out.PutLineEnd(crlf);
        saw_lf = true;
        j = e + 1;
        stretch = ReadStretch(window + j, 0);
      } else if (window[e] == kCr && window[e + 1] == kLf) {
        out.PutLineEnd(true);
        saw_lf = true;
        j = e + 2;
        stretch = ReadStretch(window + j, 0);
      } else if (window[e] == kTab) {
        stretch = ReadStretch(window + j, column_of(window + e));
      } else {
        return leave(window + e, false);  // a lone CR, a byte that is not text, ...
      }
      if (stretch.length >= kBlock) return leave(window + j, j != e);  // for the byte loop
      take(j, stretch);
      if (i >= kWindow) break;
    }
    window += kWindow;
    i -= kWindow;
  }
  return leave(window + i, line_start);
}

template <class Out>
const unsigned char* FastTail(const unsigned char* p, const unsigned char* const end,
                              const bool crlf, FastPosition& at, Out& out) {
  std::array<unsigned char, kTailCopy> in;
  const auto size = static_cast<std::size_t>(end - p);
  std::memcpy(in.data(), p, size);
  std::memset(in.data() + size, kTab, in.size() - size);
  const unsigned char* stopped = nullptr;
  if constexpr (Out::kWrites) {
    // The room the caller gave may be short of what a round writes ahead.
    std::array<char, kTailOutput> kept;
    BufferOut aside{kept.data(), kept.data() + kept.size()};
    stopped = FastLines(in.data(), in.data() + in.size(), crlf, at, aside);
    out.Copy(reinterpret_cast<const unsigned char*>(kept.data()),
             static_cast<std::size_t>(aside.p - kept.data()));
  } else {
    stopped = FastLines(in.data(), in.data() + in.size(), crlf, at, out);
  }
  return p + (stopped - in.data());
}

template const unsigned char* FastLines(const unsigned char*, const unsigned char*, bool,
                                        FastPosition&, BufferOut&);
template const unsigned char* FastLines(const unsigned char*, const unsigned char*, bool,
                                        FastPosition&, NoOut&);
template const unsigned char* FastTail(const unsigned char*, const unsigned char*, bool,
                                       FastPosition&, BufferOut&);
template const unsigned char* FastTail(const unsigned char*, const unsigned char*, bool,
                                       FastPosition&, NoOut&);

}  // namespace olvex

#endif  // OLVEX_BYTE_BLOCKS
