#include "conversion/tab_engine.h"

#include <array>
#include <bit>
#include <cstring>

#include "conversion/byte_blocks.h"
#include "conversion/byte_classes.h"
#include "conversion/tab_stops.h"

namespace olvex {
namespace {

enum Kind : unsigned char { kOrdinary, kTabByte, kSpaceByte, kLfByte, kCrByte, kRefused, kEofByte };

constexpr std::array<Kind, 256> MakeKinds() {
  std::array<Kind, 256> kinds{};
  for (unsigned c = 0; c < 256; ++c) {
    kinds[c] = IsNotText(static_cast<unsigned char>(c)) ? kRefused : kOrdinary;
  }
  kinds[kTab] = kTabByte;
  kinds[kSpace] = kSpaceByte;
  kinds[kLf] = kLfByte;
  kinds[kCr] = kCrByte;
  kinds[kEof] = kEofByte;
  return kinds;
}
constexpr std::array<Kind, 256> kKinds = MakeKinds();

// Output into a buffer the caller sized with MaxOutput. The fast loop stores
// whole blocks ahead of the output it keeps, within `limit`.
struct BufferOut {
  char* p;
  char* limit;
  static constexpr bool kWrites = true;
  void Put(unsigned char c) { *p++ = static_cast<char>(c); }
  void Fill(unsigned char c, std::uint64_t n) {
    std::memset(p, c, n);
    p += n;
  }
  void Copy(const unsigned char* from, std::size_t n) {
    std::memcpy(p, from, n);
    p += n;
  }
  bool Room(std::size_t n) const { return static_cast<std::size_t>(limit - p) >= n; }
  void Advance(std::size_t n) { p += n; }
};

// No output: the decisions alone.
struct NoOut {
  static constexpr bool kWrites = false;
  void Put(unsigned char) {}
  void Fill(unsigned char, std::uint64_t) {}
  void Copy(const unsigned char*, std::size_t) {}
  bool Room(std::size_t) const { return true; }
  void Advance(std::size_t) {}
};

#if OLVEX_BYTE_BLOCKS
// A whole convertible stretch: `n` bytes of whitespace starting in a column
// whose remainder by 8 is `start8`, with a bit in `tab_bits` for each TAB.
struct Stretch {
  std::uint64_t width;   // columns covered at 8-column stops
  std::uint64_t tabs;    // written at 4-column stops as tabs TABs
  std::uint64_t spaces;  // then spaces spaces
  bool same;             // which are the very bytes read
};

Stretch MeasureStretch(unsigned n, unsigned tab_bits, unsigned start8) {
  tab_bits &= (1u << n) - 1;
  const auto leading_tabs = static_cast<unsigned>(std::countr_zero(~tab_bits));
  const bool shape = tab_bits == (1u << leading_tabs) - 1;  // TAB^a SPACE^b
  std::uint64_t width = 0;
  if (!shape) {
    for (unsigned i = 0; i < n; ++i) {
      width += (tab_bits >> i & 1) != 0 ? InputTabSpan(start8 + static_cast<unsigned>(width)) : 1;
    }
  } else if (leading_tabs != 0) {
    width = InputTabSpan(start8) + kInputTabWidth * (leading_tabs - 1) + (n - leading_tabs);
  } else {
    width = n;
  }
  const unsigned start4 = start8 % kOutputTabWidth;
  Stretch stretch{width, OutputTabs(start4, width), OutputSpaces(start4, width), false};
  stretch.same = shape && leading_tabs == stretch.tabs && n - leading_tabs == stretch.spaces;
  return stretch;
}
#endif

}  // namespace

template <class Out>
void TabEngine::FlushHeldCr(Out& out) {
  if (crs_ != 0) {
    out.Put(kCr);
    crs_ = 0;
  }
}

template <class Out>
void TabEngine::BeginOrExtendStretch(unsigned columns, bool is_tab, Out& out) {
  if (!in_stretch_) {
    in_stretch_ = true;
    start_mod4_ = column_ % kOutputTabWidth;
    width_ = tabs_written_ = input_tabs_ = input_spaces_ = 0;
    shape_ = true;
  }
  if (is_tab) {
    if (input_spaces_ != 0) shape_ = false;  // a TAB after a space: never TAB^a SPACE^b
    ++input_tabs_;
  } else {
    ++input_spaces_;
  }
  width_ += columns;
  column_ = (column_ + columns) % kInputTabWidth;
  // TABs are final as soon as a 4-column stop is reached; only spaces wait.
  const std::uint64_t tabs = OutputTabs(start_mod4_, width_);
  out.Fill(kTab, tabs - tabs_written_);
  tabs_written_ = tabs;
}

template <class Out>
void TabEngine::EndStretch(Out& out) {
  if (!in_stretch_) return;
  in_stretch_ = false;
  const std::uint64_t spaces = OutputSpaces(start_mod4_, width_);
  out.Fill(kSpace, spaces);
  if (!shape_ || input_tabs_ != tabs_written_ || input_spaces_ != spaces) changed_ = true;
}

// One byte by the rules; false when it is not text.
template <class Out>
bool TabEngine::Step(unsigned char c, Out& out) {
  switch (kKinds[c]) {
    case kTabByte:
      FlushHeldCr(out);
      BeginOrExtendStretch(InputTabSpan(column_), true, out);
      indent_ = true;
      break;
    case kSpaceByte:
      FlushHeldCr(out);
      if (indent_) {
        BeginOrExtendStretch(1, false, out);
      } else {
        out.Put(kSpace);
        column_ = (column_ + 1) % kInputTabWidth;
      }
      break;
    case kLfByte:
      EndStretch(out);
      saw_lf_ = true;
      // n CRs before an LF are read as n - 2 (at least 0) and the LF is
      // written as CR LF: n - 1 CRs, at least one, then the LF.
      if (crlf_ && crs_ <= 1) out.Put(kCr);
      crs_ = 0;
      out.Put(kLf);
      column_ = 0;
      indent_ = true;
      break;
    case kCrByte:
      EndStretch(out);
      if (crlf_) {
        if (crs_ != 0) out.Put(kCr);
        crs_ = crs_ == 0 ? 1 : 2;
      } else {
        out.Put(kCr);
      }
      column_ = 0;
      indent_ = true;
      break;
    case kEofByte:
      if (crlf_) {
        refused_ = true;
        return false;
      }
      [[fallthrough]];
    case kOrdinary:
      FlushHeldCr(out);
      EndStretch(out);
      out.Put(c);
      column_ = (column_ + 1) % kInputTabWidth;
      indent_ = false;
      break;
    case kRefused:
      refused_ = true;
      return false;
  }
  return true;
}

template <class Out>
bool TabEngine::RunPlain(const unsigned char* p, const unsigned char* const end, Out& out) {
  while (p < end) {
    // Inside a line, after an ordinary byte, runs of ordinary bytes and spaces
    // are copied as they stand.
    if (!indent_ && !in_stretch_) {
      const unsigned char* run = p;
      while (p < end && (kKinds[*p] == kOrdinary || kKinds[*p] == kSpaceByte ||
                         (kKinds[*p] == kEofByte && !crlf_))) {
        ++p;
      }
      out.Copy(run, static_cast<std::size_t>(p - run));
      column_ =
          static_cast<unsigned>((column_ + static_cast<std::size_t>(p - run)) % kInputTabWidth);
      if (p == end) break;
    }
    if (!Step(*p++, out)) return false;
  }
  return true;
}

#if OLVEX_BYTE_BLOCKS
// A stretch of fewer than 16 bytes: at most 31 TABs, then at most 3 spaces.
template <class Out>
inline void WriteStretch(const Stretch& stretch, Out& out) {
  if constexpr (Out::kWrites) {
    StoreBlock(out.p, Splat(kTab));
    StoreBlock(out.p + kBlock, Splat(kTab));
    StoreBlock(out.p + stretch.tabs, Splat(kSpace));
  }
  out.Advance(stretch.tabs + stretch.spaces);
}
#endif

// Whole lines, 64 bytes at a time: a window of input is classified first,
// then its line ends and whitespace runs are taken from the bit masks, so
// that no load waits for the end of the line before it. Handles convertible
// stretches shorter than a block, ordinary bytes and spaces, LF and CR LF.
// Called at the start of a line or inside one after an ordinary byte;
// returns where the byte loop has to take over, with the engine's position
// brought up to date.
template <class Out>
const unsigned char* TabEngine::FastLines(const unsigned char* p, const unsigned char* const end,
                                          Out& sink) {
#if OLVEX_BYTE_BLOCKS
  constexpr std::size_t kWindow = 4 * kBlock;
  // Local copies: the bytes written could otherwise alias the output cursor
  // and the engine's flags, which would then live in memory.
  Out out = sink;
  bool changed = changed_;
  bool saw_lf = saw_lf_;
  const RunStops stops(crlf_ ? kEof : 0x7F);
  const Block tab = Splat(kTab);
  const Block space = Splat(kSpace);

  const unsigned char* w = p;  // the window; the next byte is w + i
  std::size_t i = 0;
  bool line_start = indent_;  // the next byte starts a line
  // A place whose column is known: inside a line, columns follow from it.
  const unsigned char* anchor = p;
  std::size_t anchor_column = column_;
  const auto column_at = [&](const unsigned char* q) {
    return anchor_column + static_cast<std::size_t>(q - anchor);
  };
  const auto leave = [&](const unsigned char* q, bool at_line_start) {
    // Inside a line the byte at q is no whitespace, so the indent flag no
    // longer matters for it; it is cleared as the byte loop would have it.
    column_ = at_line_start ? 0 : static_cast<unsigned>(column_at(q) % kInputTabWidth);
    indent_ = at_line_start;
    changed_ = changed;
    saw_lf_ = saw_lf;
    sink = out;
    return q;
  };

  // A window reads at most 128 bytes from w (the copy from its last byte)
  // and writes less than 288: twice what it takes, plus blocks written ahead.
  while (end - w >= 128 && out.Room(288)) {
    const Block b0 = LoadBlock(w);
    const Block b1 = LoadBlock(w + kBlock);
    const Block b2 = LoadBlock(w + 2 * kBlock);
    const Block b3 = LoadBlock(w + 3 * kBlock);
    const auto bits = [](unsigned m0, unsigned m1, unsigned m2, unsigned m3) {
      return std::uint64_t{m0 | m1 << kBlock} | std::uint64_t{m2 | m3 << kBlock} << 2 * kBlock;
    };
    const std::uint64_t stop =
        bits(Bits(stops.Of(b0)), Bits(stops.Of(b1)), Bits(stops.Of(b2)), Bits(stops.Of(b3)));
    const std::uint64_t tabs =
        bits(EqualBits(b0, tab), EqualBits(b1, tab), EqualBits(b2, tab), EqualBits(b3, tab));
    while (i < kWindow) {
      if (line_start) {
        // The leading whitespace: TABs from the mask, or from the next 16
        // bytes when spaces follow or it may go on past the window.
        std::uint64_t line_tabs = tabs >> i;
        std::uint64_t line_spaces = 0;
        auto n = static_cast<unsigned>(std::countr_zero(~line_tabs));
        if (i + n >= kWindow || w[i + n] == kSpace) {
          const Block head = LoadBlock(w + i);
          line_tabs = EqualBits(head, tab);
          line_spaces = EqualBits(head, space);
          n = static_cast<unsigned>(std::countr_zero(~(line_tabs | line_spaces)));
        }
        if (n >= kBlock) return leave(w + i, true);  // the byte loop takes long runs
        if ((line_spaces & ((std::uint64_t{1} << n) - 1)) == 0) {
          // Most lines: n TABs (n may be 0) from column 0 reach column 8n,
          // which is 2n TABs at 4-column stops. No branch on n.
          if constexpr (Out::kWrites) {
            StoreBlock(out.p, tab);
            StoreBlock(out.p + kBlock, tab);
          }
          out.Advance(2 * n);
          changed |= n != 0;
          anchor_column = 0;
        } else {
          const Stretch stretch = MeasureStretch(n, static_cast<unsigned>(line_tabs), 0);
          WriteStretch(stretch, out);
          changed |= !stretch.same;
          anchor_column = stretch.width;
        }
        i += n;
        anchor = w + i;
        line_start = false;
        if (i >= kWindow) break;
      }
      // Copy up to the next byte that needs a look, or to the end of the window.
      if constexpr (Out::kWrites) {
        StoreBlock(out.p, LoadBlock(w + i));
        StoreBlock(out.p + kBlock, LoadBlock(w + i + kBlock));
        StoreBlock(out.p + 2 * kBlock, LoadBlock(w + i + 2 * kBlock));
        StoreBlock(out.p + 3 * kBlock, LoadBlock(w + i + 3 * kBlock));
      }
      const std::uint64_t ahead = stop & (~std::uint64_t{0} << i);
      if (ahead == 0) {
        out.Advance(kWindow - i);
        i = kWindow;
        break;
      }
      const auto e = static_cast<std::size_t>(std::countr_zero(ahead));
      out.Advance(e - i);
      if (w[e] == kLf) {
        if (crlf_) out.Put(kCr);
        i = e + 1;
      } else if (w[e] == kCr && w[e + 1] == kLf) {
        out.Put(kCr);
        i = e + 2;
      } else if (w[e] == kTab) {
        // A stretch inside the line: its spaces before the TAB are copied.
        const Block run = LoadBlock(w + e);
        const unsigned run_tabs = EqualBits(run, tab);
        const auto n = static_cast<unsigned>(std::countr_zero(~(run_tabs | EqualBits(run, space))));
        if (n >= kBlock) return leave(w + e, false);
        const std::size_t column = column_at(w + e);
        const Stretch stretch =
            MeasureStretch(n, run_tabs, static_cast<unsigned>(column % kInputTabWidth));
        WriteStretch(stretch, out);
        changed |= !stretch.same;
        i = e + n;
        anchor = w + i;
        anchor_column = column + stretch.width;
        continue;
      } else {
        return leave(w + e, false);  // a lone CR, a byte that is not text, ...
      }
      out.Put(kLf);
      saw_lf = true;
      line_start = true;
    }
    w += kWindow;
    i -= kWindow;
  }
  return leave(w + i, line_start);
#else
  (void)end;
  (void)sink;
  return p;
#endif
}

template <class Out>
bool TabEngine::RunFast(const unsigned char* p, const unsigned char* const end, Out& out) {
  while (p < end) {
    // At the start of a line, or inside one after an ordinary byte.
    if (!in_stretch_ && crs_ == 0 && (!indent_ || column_ == 0)) {
      p = FastLines(p, end, out);
      if (p == end) break;
    }
    if (!Step(*p++, out)) return false;
  }
  return true;
}

template <class Out>
bool TabEngine::Run(const unsigned char* data, std::size_t size, Out& out) {
  if (refused_) return false;
  return fast_ && kHaveByteBlocks ? RunFast(data, data + size, out)
                                  : RunPlain(data, data + size, out);
}

char* TabEngine::Feed(const unsigned char* data, std::size_t size, char* out) {
  BufferOut sink{out, out + 2 * size};
  return Run(data, size, sink) ? sink.p : nullptr;
}

bool TabEngine::Scan(const unsigned char* data, std::size_t size) {
  NoOut sink;
  return Run(data, size, sink);
}

char* TabEngine::Finish(char* out) {
  BufferOut sink{out, out};
  EndStretch(sink);
  FlushHeldCr(sink);
  return sink.p;
}

void TabEngine::FinishScan() {
  NoOut sink;
  EndStretch(sink);
  FlushHeldCr(sink);
}

}  // namespace olvex
