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

// Whole lines 16 bytes at a time: the convertible stretches that fit in a
// block, ordinary bytes and spaces, LF and CR LF line ends. Called at the
// start of a line or inside one after an ordinary byte; returns where the
// byte loop has to take over, with the engine's position brought up to date.
template <class Out>
const unsigned char* TabEngine::FastLines(const unsigned char* p, const unsigned char* const end,
                                          Out& sink) {
#if OLVEX_BYTE_BLOCKS
  // Local copies: the bytes written could otherwise alias the output cursor
  // and the engine's flags, which would then live in memory.
  Out out = sink;
  bool changed = changed_;
  bool saw_lf = saw_lf_;
  const RunStops stops(crlf_ ? kEof : 0x7F);
  const Block tab = Splat(kTab);
  const Block space = Splat(kSpace);
  bool line_start = indent_;
  std::size_t column = column_;
  // A round reads at most 64 bytes and writes at most 128.
  while (end - p >= 64 && out.Room(128)) {
    if (line_start) {
      const Block head = LoadBlock(p);
      const unsigned tabs = EqualBits(head, tab);
      const unsigned spaces = EqualBits(head, space);
      const auto n = static_cast<unsigned>(std::countr_zero(~(tabs | spaces)));
      if (n >= kBlock) break;  // whitespace past this block: the byte loop takes it
      if ((spaces & ((1u << n) - 1)) == 0) {
        // Most lines: n TABs (n may be 0) from column 0 reach column 8n, which
        // is 2n TABs at 4-column stops. No branch on n.
        if constexpr (Out::kWrites) {
          StoreBlock(out.p, tab);
          StoreBlock(out.p + kBlock, tab);
        }
        out.Advance(2 * n);
        changed |= n != 0;
        column = 0;
      } else {
        const Stretch stretch = MeasureStretch(n, tabs, 0);
        WriteStretch(stretch, out);
        changed |= !stretch.same;
        column = stretch.width;
      }
      p += n;
      line_start = false;
    }
    const Block b0 = LoadBlock(p);
    const Block b1 = LoadBlock(p + kBlock);
    if constexpr (Out::kWrites) {
      StoreBlock(out.p, b0);
      StoreBlock(out.p + kBlock, b1);
    }
    const unsigned stop = Bits(stops.Of(b0)) | Bits(stops.Of(b1)) << kBlock;
    if (stop == 0) {
      p += 2 * kBlock;
      out.Advance(2 * kBlock);
      column += 2 * kBlock;
      continue;
    }
    const auto k = static_cast<unsigned>(std::countr_zero(stop));
    p += k;
    out.Advance(k);
    column += k;
    if (*p == kLf) {
      if (crlf_) out.Put(kCr);
      ++p;
    } else if (*p == kTab) {
      // A stretch inside the line: its spaces before the TAB are copied.
      const Block run = LoadBlock(p);
      const unsigned tabs = EqualBits(run, tab);
      const auto n = static_cast<unsigned>(std::countr_zero(~(tabs | EqualBits(run, space))));
      if (n >= kBlock) break;
      const Stretch stretch =
          MeasureStretch(n, tabs, static_cast<unsigned>(column % kInputTabWidth));
      WriteStretch(stretch, out);
      changed |= !stretch.same;
      column += stretch.width;
      p += n;
      continue;
    } else if (*p == kCr && p[1] == kLf) {
      out.Put(kCr);
      p += 2;
    } else {
      break;  // a lone CR, a byte that is not text, ...
    }
    out.Put(kLf);
    saw_lf = true;
    line_start = true;
  }
  // Inside a line the byte at p is no whitespace, so the indent flag no longer
  // matters for it; it is cleared as the byte loop would have it.
  column_ = line_start ? 0 : static_cast<unsigned>(column % kInputTabWidth);
  indent_ = line_start;
  changed_ = changed;
  saw_lf_ = saw_lf;
  sink = out;
#else
  (void)end;
  (void)sink;
#endif
  return p;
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
