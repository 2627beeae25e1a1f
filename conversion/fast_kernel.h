// The tab engine's fast loop, written once for the byte tests of either
// narrow_lanes.h or wide_lanes.h, and built by tab_engine_fast.cpp and
// tab_engine_wide.cpp for their own. Everything here is a member of
// FastKernel<Lanes>, so that the two builds share no function: the wide one
// is compiled for CPUs that not every user has.
//
// The loop first marks a stretch of the text, 64 bytes at a time, with one
// bit for each byte it has to look at, but for the TABs of a stretch after
// its first byte; then it takes the lines there one after the other. A
// line's leading stretch follows an LF, so has no mark, and the line's
// first mark is most often its end: where the next line starts comes from
// the marks alone, a few bit operations on bits already made, so no line
// waits for the bytes of the last one to be loaded and looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "conversion/byte_classes.h"
#include "conversion/engine_output.h"
#include "conversion/fast_lines.h"
#include "conversion/tab_stops.h"

namespace olvex {

// The blocks the loop marks: one bit each in a std::uint64_t.
inline constexpr std::size_t kMarkBlock = 64;
// Blocks marked at once: lines are taken from the first kMarkedBlocks, and
// the bits of the two after them are the rest of their window (marked in
// pairs, so up to three).
inline constexpr std::size_t kMarkedBlocks = 64;
// A line is seen through the marks of the kLineWindow bytes from its start
// (see WindowAt); one that ends beyond them is taken kLineWindow bytes at a
// time.
inline constexpr std::size_t kLineWindow = 112;
inline constexpr std::size_t kStretchHead = 16;  // a stretch is read from 16 bytes
// How far ahead the marking asks for the text.
inline constexpr std::uintptr_t kPrefetchAhead = 16 << 10;
// Bytes a copy stores at once: a line's body in the window, whatever its
// length, in one copy.
inline constexpr std::size_t kLineCopy = 128;
static_assert(kLineWindow <= kLineCopy);
// A line end is stored as a word of four bytes at the end of a body shorter
// than kLineWindow, so within the copy's bytes.
inline constexpr std::size_t kLineEndStore = 4;
static_assert(kLineWindow - 1 + kLineEndStore <= kLineCopy);

// Reads from a line's start: the window's marks (up to three blocks from the
// block it starts in), a stretch in the window, and a copy from its end.
static_assert(4 * kMarkBlock <= std::size_t{kFastReach});
static_assert((kLineWindow - 1) + (kStretchHead - 1) + kLineCopy <= std::size_t{kFastReach});
// Writes: up to the end of a stretch in the window the output is at most
// twice the input taken; then a copy, or a stretch (32 TABs, of at most
// 2 * 15, then 16 spaces from the last of them), or a line end of two bytes.
inline constexpr std::size_t kMaxStretchTabs = 2 * (kStretchHead - 1);
static_assert(kMaxStretchTabs <= 32);
static_assert(kOutputTabWidth - 1 <= kStretchHead);
static_assert(2 * ((kLineWindow - 1) + (kStretchHead - 1)) + kLineCopy <= kFastRoom);
static_assert(2 * (kLineWindow - 1) + kMaxStretchTabs + kStretchHead <= kFastRoom);
// Every byte a line takes becomes at most two, as in the byte loop; the
// loop counts on it to check its room once per line (see Lines).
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

// The output of a line's leading stretch TAB^a SPACE^b from column 0, by
// a * kStretchHead + a + b (both below kStretchHead): TABs, then spaces,
// `length` bytes in all. From the rule itself, so the list loop reads it
// rather than works it out; one table, so that one register finds both.
struct LeadingOutput {
  unsigned char tabs[kStretchHead * kStretchHead];
  unsigned char length[kStretchHead * kStretchHead];
};
constexpr LeadingOutput MakeLeadingOutput() {
  LeadingOutput table{};
  for (unsigned a = 0; a < kStretchHead; ++a) {
    for (unsigned skip = a; skip < kStretchHead; ++skip) {
      const unsigned width = a * InputTabSpan(0) + (skip - a);
      const auto tabs = OutputTabs(0, width);
      table.tabs[a * kStretchHead + skip] = static_cast<unsigned char>(tabs);
      table.length[a * kStretchHead + skip] =
          static_cast<unsigned char>(tabs + OutputSpaces(0, width));
    }
  }
  return table;
}
inline constexpr LeadingOutput kLeadingOutput = MakeLeadingOutput();
// A leading stretch changes exactly when it gets a TAB: when its place in
// the table is at least this, a power of two, so the list loop takes the
// place itself as its change (see FastKernel::kChange).
inline constexpr std::size_t kLeadingChangeFrom = kOutputTabWidth;
static_assert((kLeadingChangeFrom & (kLeadingChangeFrom - 1)) == 0);
constexpr bool LeadingChangeByPlace() {
  for (std::size_t i = 0; i < kStretchHead * kStretchHead; ++i) {
    const bool possible = i % kStretchHead >= i / kStretchHead;  // a <= a + b
    if (possible && (kLeadingOutput.tabs[i] != 0) != (i >= kLeadingChangeFrom)) return false;
  }
  return true;
}
static_assert(LeadingChangeByPlace());

// The same for a stretch TAB^a SPACE^b inside a line, from a TAB in `column`
// (modulo 8), by InnerIndex: and whether it changes.
constexpr std::size_t InnerIndex(std::size_t column, std::size_t tabs, std::size_t blanks) {
  return (column * kStretchHead + tabs) * kStretchHead + blanks;
}
struct InnerOutput {
  static constexpr std::size_t kSize = kInputTabWidth * kStretchHead * kStretchHead;
  unsigned char tabs[kSize];
  unsigned char length[kSize];
  unsigned char changes[kSize];  // kLeadingChangeFrom for a change
};
constexpr InnerOutput MakeInnerOutput() {
  InnerOutput table{};
  for (unsigned column = 0; column < kInputTabWidth; ++column) {
    for (unsigned a = 1; a < kStretchHead; ++a) {
      for (unsigned blanks = a; blanks < kStretchHead; ++blanks) {
        const unsigned b = blanks - a;
        const unsigned width = InputTabSpan(column) + (a - 1) * kInputTabWidth + b;
        const auto tabs = OutputTabs(column % kOutputTabWidth, width);
        const auto spaces = OutputSpaces(column % kOutputTabWidth, width);
        const std::size_t i = InnerIndex(column, a, blanks);
        table.tabs[i] = static_cast<unsigned char>(tabs);
        table.length[i] = static_cast<unsigned char>(tabs + spaces);
        table.changes[i] = tabs != a || spaces != b ? kLeadingChangeFrom : 0;
      }
    }
  }
  return table;
}
inline constexpr InnerOutput kInnerOutput = MakeInnerOutput();
static_assert(kMaxStretchTabs + kStretchHead <= 255);

template <class Lanes>
struct FastKernel {
  // The output changed once a run's changes reach this. Lines takes a
  // leading stretch's TABs as its change, so 1; the list loop takes the
  // stretch's place in kLeadingOutput, which is below kLeadingChangeFrom
  // exactly when it does not change.
  static constexpr unsigned kChange = Lanes::kMarkList ? kLeadingChangeFrom : 1;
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
    // TAB^a SPACE^b, the common shape: from column 0 it covers 8a + b
    // columns, from a TAB in column c (then a >= 1) the first TAB covers
    // 8 - c, so 8a - c + b. Only this shape can be written as it was read.
    const bool tabs_first = (run_tabs & (run_tabs + 1)) == 0;
    const auto a = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{run_tabs}));
    unsigned width = a * kInputTabWidth - column % kInputTabWidth + (length - a);
    if (!tabs_first) {
      width = 0;
      for (unsigned i = 0; i < length; ++i) {
        width += (run_tabs >> i & 1) != 0 ? InputTabSpan(column + width) : 1;
      }
    }
    const auto tabs = static_cast<unsigned>(OutputTabs(start_mod4, width));
    const auto spaces = static_cast<unsigned>(OutputSpaces(start_mod4, width));
    // Bitwise, so that whether it changes is no branch.
    const bool same = tabs_first & (tabs == a) & (spaces == length - a);
    return {length, tabs, spaces, (column + width) % kInputTabWidth, same};
  }

  // The marks of the bytes from `at` on, read from the blocks' words as
  // bytes: the 64 bits from the byte that holds bit `at`, shifted down to
  // it, hold at least 57 of them; the 64 from seven bytes on, shifted alike,
  // the next 57 from kWindowSplit on.
  static constexpr unsigned kWindowSplit = 56;
  static_assert(kLineWindow == 2 * kWindowSplit);
  struct Window {
    std::uint64_t low;   // from `at` on; zeros past the bits it holds
    std::uint64_t high;  // from `at` + kWindowSplit on, with a mark at kLineWindow
  };
  static std::uint64_t Word(const std::uint64_t* words, std::size_t byte) {
    std::uint64_t word;
    __builtin_memcpy(&word, reinterpret_cast<const unsigned char*>(words) + byte, sizeof word);
    return word;
  }
  static Window WindowAt(const std::uint64_t* words, std::size_t at) {
    const auto shift = static_cast<unsigned>(at % 8);
    return {Word(words, at / 8) >> shift, Word(words, at / 8 + kWindowSplit / 8) >> shift |
                                              std::uint64_t{1} << (kLineWindow - kWindowSplit)};
  }
  // The first marked byte from `from` on, or kLineWindow for none before it.
  static unsigned FirstFrom(const Window& window, unsigned from) {
    if (from < kWindowSplit) return FirstFromLow(window, from);
    if (from >= kLineWindow) return kLineWindow;
    return kWindowSplit +
           Lanes::LowestBit(window.high & ~std::uint64_t{0} << (from - kWindowSplit));
  }
  // The same for `from` below kWindowSplit, with no branch (on the line's
  // length, which the CPU could not predict): the two halves agree where
  // they overlap, so the lower of their firsts.
  static unsigned FirstFromLow(const Window& window, unsigned from) {
    const std::uint64_t low = window.low & ~std::uint64_t{0} << from;
    unsigned in_low = 0;
    if constexpr (Lanes::kLowestBitOfNone == 64) {
      // 64 for none, made 192, past any in the high half.
      in_low = Lanes::LowestBit(low);
      in_low += 2 * (in_low & 64);
    } else {
      // With a mark put at bit 63, 63 is none in the low half or one there;
      // either way the high half has it or one before it (it holds bit 63
      // as its bit 7), so 63 is made 191, past any in the high half.
      in_low = Lanes::LowestBit(low | std::uint64_t{1} << 63);
      in_low += 2 * ((in_low + 1) & 64);
    }
    const unsigned in_high = kWindowSplit + Lanes::LowestBit(window.high);
    return in_low < in_high ? in_low : in_high;
  }

  // Whether a TAB right after `c` loses its mark: after a TAB or an LF it is
  // part of a stretch that the loop takes from an earlier byte. Inside the
  // blocks the marking does the same after any byte to look at, which the
  // loop stops at first; this is for the byte before the first block.
  static constexpr bool TabAfterIsTaken(unsigned char c) { return c == kTab || c == kLf; }

  // A list's end: past any line's window.
  static constexpr std::uint16_t kNoMark = 0xFFFF;
  static constexpr std::size_t kListSize = (kMarkedBlocks + 3) * kMarkBlock + 64 + 1;
  static_assert((kMarkedBlocks + 3) * kMarkBlock + kFastReach < kNoMark);

  // What a run of the loop shares with its rare ways: the line loop keeps
  // its own copies of the output cursor, the changes and the marks' bounds
  // in registers, and hands them over around those.
  template <class Out>
  struct Run {
    const unsigned char* start;
    FastPosition* at;
    Out* sink;
    // The last place a line may start at, as a number: it may lie before
    // the input.
    std::uintptr_t last;
    char* o;
    // Whether the output changed, in one register: it takes the TABs of
    // each leading stretch (any of them is a change), and kChange for any
    // other stretch that changes; the list loop, the places of its leading
    // stretches. Any bit from kChange up is a change.
    unsigned changes;
    // The marks of the blocks from `base`, one bit for each byte to look at
    // but for the TABs of a stretch after its first byte. So a line's first
    // mark is its end, unless something inside it needs a look: its leading
    // stretch has none, as it starts after an LF.
    std::uintptr_t base;
    std::uintptr_t marked_up_to;  // lines from here on need new marks
    std::uint64_t marks[kMarkedBlocks + 3];
    // Where the lanes keep one: the places of the marks (from `base`), in
    // order, then kNoMark.
    struct Empty {};
    [[no_unique_address]] std::conditional_t<Lanes::kMarkList, std::uint16_t[kListSize], Empty>
        list;
    std::size_t next;  // in `list`: no later than the first mark past the place the loop is at
  };

  static void Copy(char*& o, const unsigned char* from, unsigned length) {
    Lanes::Copy(o, from);
    o += length;
  }
  static void Write(char*& o, const typename Lanes::Constants& k, unsigned tabs, unsigned spaces) {
    Lanes::StoreTabs(o, k);
    Lanes::StoreSpaces(o + tabs, k);
    o += tabs + spaces;
  }
  // A line's body from `from` to its end at `to`, then the end itself: LF,
  // or CR LF (`pair`), which a file reads as LF; a file writes CR LF.
  template <bool kCrLf>
  static void EndLine(char*& o, const unsigned char* from, const unsigned char* to, bool pair) {
    Copy(o, from, static_cast<unsigned>(to - from));
    // Four bytes stored for two, as one word with no byte to load: the two
    // after them lie inside what the copy just stored (see kLineEndStore).
    const std::uint32_t bytes = kCrLf || pair ? kCr | kLf << 8 : kLf | kLf << 8;
    __builtin_memcpy(o, &bytes, sizeof bytes);
    o += kCrLf || pair ? 2 : 1;
  }

  // Marks the blocks from `x`, where a line (or the rest of one) starts
  // past the marks; false where no line may start.
  template <class Out>
  __attribute__((noinline)) static bool MarkFrom(Run<Out>& run, const unsigned char* x) {
    const auto here = reinterpret_cast<std::uintptr_t>(x);
    if (here > run.last) return false;
    run.base = here;
    run.marked_up_to = here + kMarkedBlocks * kMarkBlock;
    if (run.marked_up_to > run.last + 1) run.marked_up_to = run.last + 1;
    // Up to the third block of the last line's window, in pairs.
    const std::size_t blocks = ((run.marked_up_to - 1 - here) / kMarkBlock + 4) & ~std::size_t{1};
    // Its own constants, so that the line loop's stay in its registers.
    const typename Lanes::Constants k;
    // The byte before: at the loop's start, as the byte loop left it.
    auto carry = Lanes::CarryOf(x == run.start ? run.at->line_start : TabAfterIsTaken(x[-1]), k);
    if constexpr (Lanes::kMarkList) {
      run.next = 0;
      typename Lanes::MarkList list(run.list);
      static_assert(kListSize >= (kMarkedBlocks + 3) * kMarkBlock + Lanes::MarkList::kSpill + 1);
      // The list alone: the loops read no marks as bits from lanes that
      // list them (see FirstMark).
      for (const unsigned char* p = x; p != x + blocks * kMarkBlock; p += 2 * kMarkBlock) {
        // As below: a number, as the place may lie past the text.
        __builtin_prefetch(
            reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead));
        list.Add(Lanes::Marks(p, k, carry));
        list.Add(Lanes::Marks(p + kMarkBlock, k, carry));
      }
      *list.end() = kNoMark;
      return true;
    }
    for (std::size_t i = 0; i < blocks; i += 2) {
      // A text beyond the caches would have the marking wait for memory:
      // ask for the bytes some way ahead now. A hint only, never a fault,
      // even past the text's end.
      __builtin_prefetch(reinterpret_cast<const void*>(here + i * kMarkBlock + kPrefetchAhead));
      Lanes::Mark(x + i * kMarkBlock, k, carry, &run.marks[i]);
      Lanes::Mark(x + (i + 1) * kMarkBlock, k, carry, &run.marks[i + 1]);
    }
    return true;
  }

  // Where the loop leaves: at a line's start, or inside a line in `column`.
  template <class Out>
  __attribute__((noinline)) static const unsigned char* Leave(Run<Out>& run, const unsigned char* x,
                                                              bool line_start, unsigned column) {
    // Inside a line the byte at x is no whitespace, so the indent flag no
    // longer matters for it; it is cleared as the byte loop would have it.
    // Every LF the loop went past was a line end it took; only the first of
    // a text matters, so the loop itself does not note them.
    FastPosition& at = *run.at;
    const bool saw_lf =
        at.saw_lf ||
        __builtin_memchr(run.start, kLf, static_cast<std::size_t>(x - run.start)) != nullptr;
    at = {line_start ? 0u : column, line_start, at.changed || run.changes >= kChange, saw_lf};
    if constexpr (Out::kWrites) run.sink->p = run.o;
    return x;
  }

  // The first marked byte from `taken` bytes past `line`, or kLineWindow for
  // none before it: from the window of its marks, or where the lanes list
  // them, from the list, on from the place the last look left off.
  template <class Out>
  static unsigned FirstMark(Run<Out>& run, const unsigned char* line, unsigned taken) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(line) - run.base;
    if constexpr (Lanes::kMarkList) {
      while (run.list[run.next] < at + taken) ++run.next;
      const std::uintptr_t stop = run.list[run.next] - at;
      return stop < kLineWindow ? static_cast<unsigned>(stop) : unsigned{kLineWindow};
    }
    return FirstFrom(WindowAt(run.marks, at), taken);
  }

  // The rest of a line that needs a look, from `taken` bytes past `line`:
  // stretches inside it, a line going on past the window, or a byte for the
  // byte loop. Columns are counted from `origin`, a place in column 0 modulo
  // 8: the line's start, or as if its last stretch had been as many bytes as
  // columns. Returns the next line's start, or where the loop leaves, with
  // `left` set.
  template <bool kCrLf, class Out>
  __attribute__((noinline)) static const unsigned char* Rest(Run<Out>& run,
                                                             const unsigned char* line,
                                                             unsigned taken, std::uintptr_t origin,
                                                             bool& left) {
    const auto column_of = [&origin](const unsigned char* x) {
      return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(x) - origin) % kInputTabWidth);
    };
    const auto leave = [&](const unsigned char* x) {
      left = true;
      return Leave(run, x, false, column_of(x));
    };
    const typename Lanes::Constants k;
    while (true) {
      const unsigned stop = FirstMark(run, line, taken);
      if (stop >= kLineWindow) {
        // Up to the window's end, or to the end of a stretch past it.
        const unsigned body = taken > kLineWindow ? taken : kLineWindow;
        if constexpr (Out::kWrites) Copy(run.o, line + taken, body - taken);
        line += body;
        taken = 0;
        if (reinterpret_cast<std::uintptr_t>(line) >= run.marked_up_to && !MarkFrom(run, line)) {
          return leave(line);
        }
        continue;
      }
      const unsigned char c = line[stop];
      if (c == kLf || (c == kCr && line[stop + 1] == kLf)) {
        if constexpr (Out::kWrites) EndLine<kCrLf>(run.o, line + taken, line + stop, c == kCr);
        return line + stop + (c == kCr ? 2 : 1);
      }
      if constexpr (Out::kWrites) Copy(run.o, line + taken, stop - taken);
      taken = stop;
      if (c != kTab) return leave(line + stop);  // a lone CR, a byte that is not text, ...
      unsigned space_bits = 0;
      const unsigned tab_bits = Lanes::TabBits(line + stop, k, space_bits);
      const Stretch stretch = Measure(tab_bits, space_bits, column_of(line + stop));
      if (stretch.length >= kStretchHead) return leave(line + stop);
      if constexpr (Out::kWrites) Write(run.o, k, stretch.tabs, stretch.spaces);
      run.changes |= stretch.same ? 0 : kChange;
      taken += stretch.length;
      origin = reinterpret_cast<std::uintptr_t>(line) + taken - stretch.end_column;
    }
  }

  // A line the list loop does not take itself: its leading stretch
  // measured, the rest by Rest. Out of the loop, so as not to crowd its
  // registers.
  template <bool kCrLf, class Out>
  __attribute__((noinline)) static const unsigned char* OtherLine(Run<Out>& run,
                                                                  const unsigned char* q,
                                                                  bool& left) {
    const typename Lanes::Constants k;
    unsigned space_bits = 0;
    const unsigned tab_bits = Lanes::TabBits(q, k, space_bits);
    const Stretch stretch = Measure(tab_bits, space_bits, 0);
    if (stretch.length >= kStretchHead) {
      left = true;
      return Leave(run, q, true, 0);
    }
    if constexpr (Out::kWrites) Write(run.o, k, stretch.tabs, stretch.spaces);
    run.changes |= stretch.same ? 0 : kChange;
    return Rest<kCrLf>(run, q, stretch.length,
                       reinterpret_cast<std::uintptr_t>(q) + stretch.length - stretch.end_column,
                       left);
  }

  // A line from `q` whose first mark, `first` bytes on, is a TAB after an
  // ordinary byte, with a leading stretch of `a` TABs and `skip` blanks:
  // the line loop's own but for that mark. The stretch there has no mark but
  // at its first TAB (a TAB after a space has one), so the next mark past
  // it is past the stretch; where that is the line's end, in the window,
  // the line is written from `o`, and the next line's start returned, with
  // `next` past its marks. Otherwise nullptr, with nothing written: the
  // line goes the way Lines takes it.
  template <bool kCrLf, class Out>
  __attribute__((always_inline)) static const unsigned char* InnerLine(
      const Run<Out>& run, const unsigned char* q, std::size_t first, std::size_t a,
      std::size_t skip, const typename Lanes::Constants& k, char*& o, unsigned& changes,
      std::size_t& next) {
    std::size_t inner_tabs = 0;
    std::size_t inner_blanks = 0;
    Lanes::Head(q + first, k, inner_tabs, inner_blanks);
    const auto second = static_cast<std::size_t>(run.base + run.list[next + 1] -
                                                 reinterpret_cast<std::uintptr_t>(q));
    // A mark inside the stretch would be a TAB, so no line end: the end
    // tested below is past the stretch.
    if (inner_blanks >= kStretchHead || second >= kLineWindow) return nullptr;
    const unsigned char ending = q[second];
    const bool pair = ending == kCr && q[second + 1] == kLf;
    if (ending != kLf && !pair) return nullptr;
    const std::size_t stretch = a * kStretchHead + skip;
    // The inner stretch's column: the leading TABs take 8 columns each,
    // every other byte one.
    const std::size_t inner =
        InnerIndex((first + (kInputTabWidth - 1) * a) % kInputTabWidth, inner_tabs, inner_blanks);
    if constexpr (Out::kWrites) {
      Lanes::StoreTabs(o, k);
      Lanes::StoreSpaces(o + kLeadingOutput.tabs[stretch], k);
      o += kLeadingOutput.length[stretch];
      Copy(o, q + skip, static_cast<unsigned>(first - skip));
      Lanes::StoreTabs(o, k);
      Lanes::StoreSpaces(o + kInnerOutput.tabs[inner], k);
      o += kInnerOutput.length[inner];
      EndLine<kCrLf>(o, q + first + inner_blanks, q + second, pair);
    }
    changes |= static_cast<unsigned>(stretch) | kInnerOutput.changes[inner];
    next += 2 + pair;
    return q + second + 1 + pair;
  }

  // The line loop of lanes that list the marks (MaskLanes), from a line's
  // start at `q`. Its own loop rather than Lines with the list read in place
  // of the window: what the list gives makes most of Lines' steps needless.
  // A line whose first mark is its end (LF, or CR LF) has no marked TAB
  // before it, and every TAB that has no mark follows a marked byte or
  // another TAB: so it is TAB^a SPACE^b, then ordinary bytes and spaces
  // to its end, and its head tells a and b. Such a line, with its end in
  // the window and a head short of 16 bytes, is the loop's work; any other
  // goes the way Lines takes it.
  template <bool kCrLf, class Out>
  static const unsigned char* ListLines(Run<Out>& run, const unsigned char* q) {
    typename Lanes::Constants k;
    char* o = run.o;
    unsigned changes = run.changes;
    std::uintptr_t base = run.base;
    std::uintptr_t marked_up_to = run.marked_up_to;
    // The first of the list's marks at or after q.
    std::size_t next = run.next;
    const auto find_next = [&run, &next](std::uintptr_t from) {
      while (run.list[next] < from) ++next;
    };
    if (reinterpret_cast<std::uintptr_t>(q) < marked_up_to) {
      find_next(reinterpret_cast<std::uintptr_t>(q) - base);
    }
    bool left = false;
    while (true) {
      if (reinterpret_cast<std::uintptr_t>(q) >= marked_up_to) {
        run.o = o;
        run.changes = changes;
        if (!MarkFrom(run, q)) return Leave(run, q, true, 0);
        base = run.base;
        marked_up_to = run.marked_up_to;
        next = 0;
        k = typename Lanes::Constants{};
      }
      // Not a pointer before the text's end, for the list's end.
      const std::uintptr_t line_end = base + run.list[next];
      const auto first = static_cast<std::size_t>(line_end - reinterpret_cast<std::uintptr_t>(q));
      std::size_t a = 0;
      std::size_t skip = 0;
      Lanes::Head(q, k, a, skip);
      if (first < kLineWindow && skip < kStretchHead) {
        const std::size_t stretch = a * kStretchHead + skip;
        const auto changed = static_cast<unsigned>(stretch);
        const unsigned char ending = q[first];
        // The line, ended by an LF or by a CR LF pair (`pair` is a constant
        // at each call, so each way keeps a branch of its own).
        const auto take = [&](bool pair) {
          if constexpr (Out::kWrites) {
            Lanes::StoreTabs(o, k);
            Lanes::StoreSpaces(o + kLeadingOutput.tabs[stretch], k);
            o += kLeadingOutput.length[stretch];
            EndLine<kCrLf>(o, q + skip, q + first, pair);
          }
          changes |= changed;
          q += first + 1 + pair;
          next += 1 + pair;
        };
        if (ending == kLf) {
          take(false);
          continue;
        }
        if (ending == kCr && q[first + 1] == kLf) {
          take(true);
          continue;
        }
        // The next most common line: one stretch inside it, then its end.
        if (ending == kTab && skip < first) {
          if (const unsigned char* after =
                  InnerLine<kCrLf>(run, q, first, a, skip, k, o, changes, next)) {
            q = after;
            continue;
          }
        }
      }
      run.o = o;
      run.changes = changes;
      run.next = next;
      q = OtherLine<kCrLf>(run, q, left);
      if (left) return q;
      o = run.o;
      changes = run.changes;
      next = run.next;
      base = run.base;
      marked_up_to = run.marked_up_to;
      if (reinterpret_cast<std::uintptr_t>(q) < marked_up_to) {
        find_next(reinterpret_cast<std::uintptr_t>(q) - base);
      }
      k = typename Lanes::Constants{};
    }
  }

  // Converts from `q` while the bytes are of the kinds this loop takes and
  // a line's reach and room are left; see FastLines.
  template <bool kCrLf, class Out>
  static const unsigned char* Lines(const unsigned char* q, const unsigned char* const end,
                                    FastPosition& at, Out& sink) {
    // Made again after each call out of the loop, which may use every
    // vector register: kept across, they would be reloaded for every line.
    typename Lanes::Constants k;
    Run<Out> run;
    run.start = q;
    run.at = &at;
    run.sink = &sink;
    run.o = nullptr;
    if constexpr (Out::kWrites) run.o = sink.p;
    run.changes = 0;
    run.base = 0;
    run.marked_up_to = 0;
    run.next = 0;
    // A line starts only with kFastReach bytes left and kFastRoom bytes of
    // room. The room left less twice the input left never shrinks, since a
    // line writes at most two bytes for each it takes; so one test of the
    // input left covers both.
    std::ptrdiff_t keep = kFastReach;
    if constexpr (Out::kWrites) {
      const std::ptrdiff_t spare = (sink.limit - run.o) - 2 * (end - q);
      const std::ptrdiff_t for_room = (static_cast<std::ptrdiff_t>(kFastRoom) - spare + 1) / 2;
      if (for_room > keep) keep = for_room;
    }
    run.last = reinterpret_cast<std::uintptr_t>(end) - static_cast<std::uintptr_t>(keep);

    bool left = false;
    if (!at.line_start) {
      if (!MarkFrom(run, q)) return Leave(run, q, false, at.column);
      q = Rest<kCrLf>(run, q, 0, reinterpret_cast<std::uintptr_t>(q) - at.column, left);
      if (left) return q;
    }
    if constexpr (Lanes::kMarkList) return ListLines<kCrLf>(run, q);
    // From here on q is a line's start. The loop's own copies, so that they
    // live in registers: stores through the output cursor could otherwise
    // alias them.
    char* o = run.o;
    unsigned changes = run.changes;
    std::uintptr_t base = run.base;
    std::uintptr_t marked_up_to = run.marked_up_to;
    while (true) {
      if (reinterpret_cast<std::uintptr_t>(q) >= marked_up_to) {
        run.o = o;
        run.changes = changes;
        if (!MarkFrom(run, q)) return Leave(run, q, true, 0);
        base = run.base;
        marked_up_to = run.marked_up_to;
        k = typename Lanes::Constants{};
      }
      // The line's end, or a byte inside it to look at, from the marks
      // alone: the next line's start waits for no byte of this one.
      const unsigned first =
          FirstFromLow(WindowAt(run.marks, reinterpret_cast<std::uintptr_t>(q) - base), 0);

      // The line's leading stretch, maybe empty: TAB^a SPACE^b with no
      // branch on a or b; any other shape the slow way.
      unsigned space_bits = 0;
      const unsigned tab_bits = Lanes::TabBits(q, k, space_bits);
      const auto a = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{tab_bits}));
      const auto b = static_cast<unsigned>(Lanes::LowestBit(~std::uint64_t{space_bits >> a}));
      const unsigned skip = a + b;
      // The byte after them is no blank (no space, as b says, and no TAB),
      // and within the 16 bytes.
      if (((tab_bits | 1u << kStretchHead) >> skip & 1) == 0) {
        const unsigned tabs = 2 * a + b / kOutputTabWidth;
        if constexpr (Out::kWrites) Write(o, k, tabs, b % kOutputTabWidth);
        changes |= tabs * kChange;
        // The common line: its first mark is its end. Branches the CPU
        // predicts, so that the next start waits for neither byte.
        const unsigned char ending = q[first];
        if (ending == kLf) {
          if constexpr (Out::kWrites) EndLine<kCrLf>(o, q + skip, q + first, false);
          q += first + 1;
          continue;
        }
        if (ending == kCr && q[first + 1] == kLf) {
          if constexpr (Out::kWrites) EndLine<kCrLf>(o, q + skip, q + first, true);
          q += first + 2;
          continue;
        }
        run.o = o;
        run.changes = changes;
        // Column 8a + b is b modulo 8.
        q = Rest<kCrLf>(run, q, skip, reinterpret_cast<std::uintptr_t>(q) + a, left);
      } else {
        // A leading stretch of another shape; one of 16 bytes or more is
        // left to the byte loop.
        const Stretch stretch = Measure(tab_bits, space_bits, 0);
        run.o = o;
        run.changes = changes;
        if (stretch.length >= kStretchHead) return Leave(run, q, true, 0);
        if constexpr (Out::kWrites) Write(run.o, k, stretch.tabs, stretch.spaces);
        run.changes |= stretch.same ? 0 : kChange;
        q = Rest<kCrLf>(run, q, stretch.length,
                        reinterpret_cast<std::uintptr_t>(q) + stretch.length - stretch.end_column,
                        left);
      }
      if (left) return q;
      o = run.o;
      changes = run.changes;
      base = run.base;
      marked_up_to = run.marked_up_to;
      k = typename Lanes::Constants{};
    }
  }
};

}  // namespace olvex
