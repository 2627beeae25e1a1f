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

// A round is written once and run from several places of the loop, on the
// way of every line: inline at each, not a call that takes the loop's state
// through memory.
#if defined(__GNUC__)
#define OLVEX_ALWAYS_INLINE __attribute__((always_inline))
#else
#define OLVEX_ALWAYS_INLINE
#endif

namespace olvex {

// The blocks the loop reads and writes, with the bounds of fast_lines.h.
inline constexpr std::size_t kFastWindow = 64;   // one bit each in a std::uint64_t
inline constexpr std::size_t kStretchHead = 16;  // a stretch is read from 16 bytes
// How far ahead a line asks for the text: the best of 1 to 64 KiB for a text
// of 256 MiB (olvex_bench FileTextFeed), 15-25% faster than none there.
inline constexpr std::uintptr_t kPrefetchAhead = 16 << 10;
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
    // Whether the output changed, in one register: it takes the TABs of
    // each leading stretch (any of them is a change), and a 1 for any other
    // stretch that changes.
    unsigned changes = 0;
    const unsigned char* const start = q;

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
      // Every LF the loop went past was a line end it took; only the first
      // of a text matters, so the loop itself does not note them.
      const bool saw_lf =
          at.saw_lf || __builtin_memchr(start, kLf, static_cast<std::size_t>(x - start)) != nullptr;
      at = {line_start ? 0u : column_of(x), line_start, at.changed || changes != 0, saw_lf};
      if constexpr (Out::kWrites) sink.p = o;
      return x;
    };
    const typename Lanes::Constants k;
    const auto write = [&](unsigned tabs, unsigned spaces) {
      if constexpr (Out::kWrites) {
        Lanes::StoreTabs(o, k);
        Lanes::StoreSpaces(o + tabs, k);
        o += tabs + spaces;
      }
    };
    // A round reads the window at q, which is either the start of a line or
    // inside one after an ordinary byte (or after a stretch), so that a
    // space there is copied and a TAB there starts a stretch. It copies the
    // window and marks its stops: the bytes the loop has to look at.
    std::uint64_t stops = 0;
    unsigned skip = 0;  // the bytes of the window that its leading stretch took
    const auto inside_round = [&]() OLVEX_ALWAYS_INLINE {
      const typename Lanes::Window window = Lanes::Load(q);
      if constexpr (Out::kWrites) Lanes::Store(o, window);
      stops = Lanes::Stops(window, k);
      skip = 0;
    };
    // At the start of a line it first writes the line's leading stretch,
    // maybe empty, from the window's first bytes: TAB^a SPACE^b with no
    // branch on a or b; any other mix, and a stretch reaching past 16 bytes,
    // the slow way; false for one it leaves to the byte loop. The stops come
    // from the same window, so finding the next one waits for no load that
    // the stretch's length decides.
    const auto line_round = [&]() OLVEX_ALWAYS_INLINE {
      const typename Lanes::Window window = Lanes::Load(q);
      // Each round's loads wait on the last round's, so a text beyond the
      // caches would have every line wait for memory: ask for the bytes a
      // few hundred lines ahead now. A hint only, never a fault, even past
      // the text's end.
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(q) + kPrefetchAhead));
      stops = Lanes::Stops(window, k);
      unsigned space_bits = 0;
      const unsigned tab_bits = Lanes::HeadBits(window, k, space_bits);
      const auto a = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{tab_bits}));
      const auto b = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{space_bits >> a}));
      skip = a + b;
      // The byte after them is no blank (no space, as b says, and no TAB),
      // and within the 16 bytes.
      if (((tab_bits | 1u << kStretchHead) >> skip & 1) == 0) {
        const unsigned tabs = 2 * a + b / kOutputTabWidth;
        write(tabs, b % kOutputTabWidth);
        changes |= tabs;
        origin = reinterpret_cast<std::uintptr_t>(q + a);  // column 8a + b is b modulo 8
      } else {
        const Stretch stretch = Measure(tab_bits, space_bits, 0);
        if (stretch.length >= kStretchHead) return false;
        write(stretch.tabs, stretch.spaces);
        changes |= stretch.same ? 0 : 1;
        skip = stretch.length;
        origin = reinterpret_cast<std::uintptr_t>(q + skip) - stretch.end_column;
      }
      // The body from the stretch's end, as it stands.
      if constexpr (Out::kWrites) Lanes::Store(o, Lanes::Load(q + skip));
      stops &= ~std::uint64_t{0} << skip;
      return true;
    };

    if (!round_fits()) return leave(q, at.line_start);
    if (at.line_start) {
      if (!line_round()) return leave(q, true);
    } else {
      inside_round();
    }
    while (true) {
      // The window's bytes from q + skip on stand at o on.
      if (stops == 0) {
        q += kFastWindow;
        if constexpr (Out::kWrites) o += kFastWindow - skip;
        if (!round_fits()) return leave(q, false);
        inside_round();
        continue;
      }
      const unsigned e = Lanes::LowestBit(stops);
      q += e;
      if constexpr (Out::kWrites) o += e - skip;
      // LF, or CR LF, which a file reads as LF; a file writes CR LF.
      const auto line_end = [&](const bool pair) OLVEX_ALWAYS_INLINE {
        if constexpr (Out::kWrites) {
          const char bytes[2] = {static_cast<char>(kCrLf || pair ? kCr : kLf),
                                 static_cast<char>(kLf)};
          __builtin_memcpy(o, bytes, 2);
          o += kCrLf || pair ? 2 : 1;
        }
        q += pair ? 2 : 1;
        return round_fits() && line_round();
      };
      if (*q == kLf) {
        if (!line_end(false)) return leave(q, true);
      } else if (*q == kCr && q[1] == kLf) {
        if (!line_end(true)) return leave(q, true);
      } else if (*q == kTab) {
        unsigned space_bits = 0;
        const unsigned tab_bits = Lanes::TabBits(q, k, space_bits);
        const Stretch stretch = Measure(tab_bits, space_bits, column_of(q));
        if (stretch.length >= kStretchHead) return leave(q, false);
        write(stretch.tabs, stretch.spaces);
        changes |= stretch.same ? 0 : 1;
        q += stretch.length;
        origin = reinterpret_cast<std::uintptr_t>(q) - stretch.end_column;
        if (!round_fits()) return leave(q, false);
        inside_round();
      } else {
        return leave(q, false);  // a lone CR, a byte that is not text, ...
      }
    }
  }
};

}  // namespace olvex
