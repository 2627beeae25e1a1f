// The tab engine's fast loop, written once for the byte tests of either
// narrow_lanes.h or wide_lanes.h, and built by tab_engine_fast.cpp and
// tab_engine_wide.cpp for their own. Everything here is a member of
// FastKernel<Lanes>, so that the two builds share no function: the wide one
// is compiled for CPUs that not every user has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/byte_classes.h"
#include "conversion/engine_output.h"
#include "conversion/fast_lines.h"
#include "conversion/tab_stops.h"

// The leading stretch is read at two places of the loop, on the way of
// every line: inline at both, not a call that takes the loop's state through
// memory.
#if defined(__GNUC__)
#define OLVEX_ALWAYS_INLINE __attribute__((always_inline))
#else
#define OLVEX_ALWAYS_INLINE
#endif

namespace olvex {

// The blocks the loop reads and writes, with the bounds of fast_lines.h.
inline constexpr std::size_t kFastWindow = 64;   // one bit each in a std::uint64_t
inline constexpr std::size_t kStretchHead = 16;  // a stretch is read from 16 bytes
// A round reads the window at its start, then a stretch that starts at most
// two bytes past it (after a CR LF in its last byte).
static_assert(kFastWindow + 1 + kStretchHead <= std::size_t{kFastReach});
// It writes the window, then from at most two bytes past it a line end and a
// stretch: 32 TABs (of at most 2 * 15), then 16 spaces from the last of them.
inline constexpr std::size_t kMaxStretchTabs = 2 * (kStretchHead - 1);
static_assert(kMaxStretchTabs <= 32);
static_assert(kOutputTabWidth - 1 <= kStretchHead);
static_assert(kFastWindow + 1 + 2 + kMaxStretchTabs + kStretchHead <= kFastRoom);
// Every byte a round takes becomes at most two, as in the byte loop; the
// loop counts on it to check its room once per round (see Lines).
static_assert(kInputTabWidth <= 2 * kOutputTabWidth);

// A line's leading stretch of a TABs then b spaces covers 8a + b columns from
// column 0: it is written as 2a + b / 4 TABs and b % 4 spaces, and it
// changes exactly when it gets a TAB. Checked against the rule for every
// stretch the fast loop takes so.
constexpr bool LeadingStretchRuleHolds() {
  for (unsigned a = 0; a < kStretchHead; ++a) {
    for (unsigned b = 0; a + b < kStretchHead; ++b) {
      const unsigned width = a * InputTabSpan(0) + b;
      const auto tabs = OutputTabs(0, width);
      const auto spaces = OutputSpaces(0, width);
      const bool same = tabs == a && spaces == b;
      if (tabs != 2 * a + b / 4 || spaces != b % 4 || same != (tabs == 0)) return false;
    }
  }
  return true;
}
static_assert(LeadingStretchRuleHolds());

template <class Lanes>
struct FastKernel {
  // A convertible stretch as read from the 16 bytes at its start, which is
  // the start of a line (column 0) or a TAB in `column`.
  struct Stretch {
    unsigned length;      // bytes of whitespace; kStretchHead: 16 or more, not measured
    unsigned tabs;        // written at 4-column stops as tabs TABs
    unsigned spaces;      // then spaces spaces
    unsigned end_column;  // the column after it, modulo 8
    bool same;            // which are the very bytes read
  };

  // Any stretch, from the bits of its TABs and spaces (bit 0 its first byte).
  static Stretch Measure(unsigned tab_bits, unsigned space_bits, unsigned column) {
    const unsigned blank = (tab_bits | space_bits) & ((1u << kStretchHead) - 1);
    const auto length = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{blank}));
    if (length >= kStretchHead) return {length, 0, 0, 0, false};
    const unsigned run_tabs = tab_bits & ((1u << length) - 1);
    const unsigned start_mod4 = column % kOutputTabWidth;
    unsigned width = 0;
    bool same = false;
    if ((run_tabs & (run_tabs + 1)) == 0) {
      // TAB^a SPACE^b, the common shape: from column 0 it covers 8a + b
      // columns, from a TAB in column c (then a >= 1) the first TAB covers
      // 8 - c, so 8a - c + b. Only this shape can be written as it was read.
      const auto a = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{run_tabs}));
      width = a * kInputTabWidth - column % kInputTabWidth + (length - a);
      same = OutputTabs(start_mod4, width) == a && OutputSpaces(start_mod4, width) == length - a;
    } else {
      for (unsigned i = 0; i < length; ++i) {
        width += (run_tabs >> i & 1) != 0 ? InputTabSpan(column + width) : 1;
      }
    }
    const auto tabs = static_cast<unsigned>(OutputTabs(start_mod4, width));
    const auto spaces = static_cast<unsigned>(OutputSpaces(start_mod4, width));
    return {length, tabs, spaces, (column + width) % kInputTabWidth, same};
  }

  // Converts from `q` while the bytes are of the kinds this loop takes and
  // a round's reach and room are left; see FastLines.
  template <bool kCrLf, class Out>
  static const unsigned char* Lines(const unsigned char* q, const unsigned char* const end,
                                    FastPosition& at, Out& sink) {
    // Local copies, so that they live in registers: stores through the
    // output cursor could otherwise alias them.
    char* o = nullptr;
    if constexpr (Out::kWrites) o = sink.p;
    bool changed = at.changed;
    bool saw_lf = at.saw_lf;
    unsigned leading_tabs = 0;  // of the leading stretches: any makes a change

    // A round starts only with kFastReach bytes left and kFastRoom bytes of
    // room. The room left less twice the input left never shrinks, since a
    // round writes at most two bytes for each it takes; so one test of the
    // input left covers both.
    std::ptrdiff_t keep = kFastReach;
    if constexpr (Out::kWrites) {
      const std::ptrdiff_t spare = (sink.limit - o) - 2 * (end - q);
      const std::ptrdiff_t for_room = (static_cast<std::ptrdiff_t>(kFastRoom) - spare + 1) / 2;
      if (for_room > keep) keep = for_room;
    }
    // The last place a round may start at, as a number: it may lie before
    // the input.
    const auto last = reinterpret_cast<std::uintptr_t>(end) - static_cast<std::uintptr_t>(keep);
    const auto round_fits = [&q, last] { return reinterpret_cast<std::uintptr_t>(q) <= last; };

    // Columns are counted from `origin`, a place in column 0 modulo 8: the
    // line's start, or as if its last stretch had been as many bytes as
    // columns.
    auto origin = reinterpret_cast<std::uintptr_t>(q) - at.column;
    const auto column_of = [&origin](const unsigned char* x) {
      return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(x) - origin) % kInputTabWidth);
    };
    const auto leave = [&](const unsigned char* x, bool line_start) {
      // Inside a line the byte at x is no whitespace, so the indent flag no
      // longer matters for it; it is cleared as the byte loop would have it.
      at = {line_start ? 0 : column_of(x), line_start, changed || leading_tabs != 0, saw_lf};
      if constexpr (Out::kWrites) sink.p = o;
      return x;
    };
    const auto write = [&o](unsigned tabs, unsigned spaces) {
      if constexpr (Out::kWrites) {
        Lanes::StoreTabs(o);
        Lanes::StoreSpaces(o + tabs);
        o += tabs + spaces;
      }
    };
    // The stretch that starts a line at q, maybe empty; false when it is
    // for the byte loop. TAB^a SPACE^b with no branch on a or b; any other
    // mix, and a stretch reaching past its 16 bytes, the slow way.
    const auto lead = [&]() OLVEX_ALWAYS_INLINE {
      unsigned space_bits = 0;
      const unsigned tab_bits = Lanes::TabBits(q, space_bits);
      const auto a = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{tab_bits}));
      const auto b = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{space_bits >> a}));
      // The byte after them is no blank, and within the 16 bytes.
      if (((tab_bits | space_bits | 1u << kStretchHead) >> (a + b) & 1) != 0) {
        const Stretch stretch = Measure(tab_bits, space_bits, 0);
        if (stretch.length >= kStretchHead) return false;
        write(stretch.tabs, stretch.spaces);
        changed |= !stretch.same;
        q += stretch.length;
        origin = reinterpret_cast<std::uintptr_t>(q) - stretch.end_column;
        return true;
      }
      const unsigned tabs = 2 * a + b / kOutputTabWidth;
      write(tabs, b % kOutputTabWidth);
      leading_tabs |= tabs;
      origin = reinterpret_cast<std::uintptr_t>(q + a);  // column 8a + b is b modulo 8
      q += a + b;
      return true;
    };

    if (at.line_start) {
      if (!round_fits() || !lead()) return leave(q, true);
    }
    // Here q is inside a line and not in a stretch, so a space there is
    // copied and a TAB there starts a stretch.
    while (round_fits()) {
      // Copy the window as it stands; the bytes up to its first stop keep.
      const typename Lanes::Window window = Lanes::Load(q);
      if constexpr (Out::kWrites) Lanes::Store(o, window);
      const std::uint64_t stops = Lanes::Stops(window);
      if (stops == 0) {
        q += kFastWindow;
        if constexpr (Out::kWrites) o += kFastWindow;
        continue;
      }
      const unsigned e = Lanes::LowestBit(stops);
      q += e;
      if constexpr (Out::kWrites) o += e;
      if (*q == kLf || (*q == kCr && q[1] == kLf)) {
        // LF, or CR LF, which a file reads as LF; a file writes CR LF.
        const bool pair = *q == kCr;
        if constexpr (Out::kWrites) {
          const char line_end[2] = {static_cast<char>(kCrLf || pair ? kCr : kLf),
                                    static_cast<char>(kLf)};
          __builtin_memcpy(o, line_end, 2);
          o += kCrLf || pair ? 2 : 1;
        }
        q += pair ? 2 : 1;
        saw_lf = true;
        if (!lead()) return leave(q, true);
      } else if (*q == kTab) {
        unsigned space_bits = 0;
        const unsigned tab_bits = Lanes::TabBits(q, space_bits);
        const Stretch stretch = Measure(tab_bits, space_bits, column_of(q));
        if (stretch.length >= kStretchHead) return leave(q, false);
        write(stretch.tabs, stretch.spaces);
        changed |= !stretch.same;
        q += stretch.length;
        origin = reinterpret_cast<std::uintptr_t>(q) - stretch.end_column;
      } else {
        return leave(q, false);  // a lone CR, a byte that is not text, ...
      }
    }
    return leave(q, false);
  }
};

}  // namespace olvex
