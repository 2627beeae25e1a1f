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
  // LF, or CR LF: both bytes stored at once.
  void PutLineEnd(bool cr) {
    const char pair[2] = {static_cast<char>(cr ? kCr : kLf), static_cast<char>(kLf)};
    std::memcpy(p, pair, 2);
    p += cr ? 2 : 1;
  }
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
  void PutLineEnd(bool) {}
  void Fill(unsigned char, std::uint64_t) {}
  void Copy(const unsigned char*, std::size_t) {}
  bool Room(std::size_t) const { return true; }
  void Advance(std::size_t) {}
};

#if OLVEX_BYTE_BLOCKS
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
ShortStretch MixedStretch(unsigned n, unsigned tab_bits, unsigned column) {
  unsigned width = 0;
  for (unsigned i = 0; i < n; ++i) {
    width += (tab_bits >> i & 1) != 0 ? InputTabSpan(column + width) : 1;
  }
  const unsigned start4 = column % kOutputTabWidth;
  return {n, static_cast<unsigned>(OutputTabs(start4, width)),
          static_cast<unsigned>(OutputSpaces(start4, width)), (column + width) % kInputTabWidth,
          false};
}

// The stretch starting at bit 0 of `tab_bits` and `space_bits`, which mark
// the TABs and spaces from there on; a zero bit past what they cover ends it.
// (64 bits for 16 bytes: the counts below are then never of zero bits, and
// the compiler needs no test for that.)
inline ShortStretch MeasureStretch(std::uint64_t tab_bits, std::uint64_t space_bits,
                                   unsigned column) {
  const auto n = static_cast<unsigned>(std::countr_zero(~(tab_bits | space_bits)));
  if (n >= kBlock) return {n, 0, 0, 0, false};
  const auto run_tabs = static_cast<unsigned>(tab_bits) & ((1u << n) - 1);
  if ((run_tabs & (run_tabs + 1)) != 0) return MixedStretch(n, run_tabs, column);
  // TAB^a SPACE^b, the common shape. From column 0 it covers 8a + b columns,
  // from a TAB in column c 8a - c + b. Either way it ends in column b modulo
  // 8 and is written as 2a + b/4 TABs (one less when c >= 4), then b % 4
  // spaces. No branch on a or b.
  const auto a = static_cast<unsigned>(std::countr_zero(~run_tabs));
  const unsigned b = n - a;
  const unsigned half = column / kOutputTabWidth;  // 0 or 1
  return {n, 2 * a - half + b / kOutputTabWidth, b % kOutputTabWidth, b % kInputTabWidth,
          b < kOutputTabWidth && a == half};
}

// The stretch at q, read from the 16 bytes there.
inline ShortStretch ReadStretch(const unsigned char* q, unsigned column) {
  const Block head = LoadBlock(q);
  return MeasureStretch(EqualBits(head, Splat(kTab)), EqualBits(head, Splat(kSpace)), column);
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

// A round of the fast loop reads at most kFastReach bytes from the start of
// its window (the copy from its last byte) and writes less than kFastRoom
// bytes from the output cursor: twice what it takes, plus blocks written
// ahead of what it keeps.
constexpr std::ptrdiff_t kFastReach = 128;
constexpr std::size_t kFastRoom = 288;

#if OLVEX_BYTE_BLOCKS
// A stretch of fewer than 16 bytes: at most 30 TABs, then at most 3 spaces.
template <class Out>
inline void WriteStretch(std::uint64_t tabs, std::uint64_t spaces, Out& out) {
  if constexpr (Out::kWrites) {
    StoreBlock(out.p, Splat(kTab));
    StoreBlock(out.p + kBlock, Splat(kTab));
    StoreBlock(out.p + tabs, Splat(kSpace));
  }
  out.Advance(tabs + spaces);
}
#endif

// Whole lines, 64 bytes at a time. A window of input is classified first
// into one bit mask of the bytes that need a look. The loop goes from one of
// them to the next, copying what lies between as it stands. At a line end
// it writes LF or CR LF and then the next line's leading stretch (maybe
// empty); at a TAB inside a line, the stretch that the TAB starts. A stretch
// is read from the 16 bytes at its start in one go, with no byte loop.
// Handles stretches shorter than a block, ordinary bytes and spaces, LF and
// CR LF. Called at the start of a line or inside one after an ordinary
// byte; returns where the byte loop has to take over, with the engine's
// position brought up to date.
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
  const bool crlf = crlf_;
  const RunStops stops(crlf ? kEof : 0x7F);

  // Between steps: the input before w + i is converted and its output lies
  // before out.p; w + i is inside a line and not in a stretch, so a space
  // there is copied and a TAB there starts a stretch. Columns are counted
  // from `origin`, a place in column 0 modulo 8 (the line's start, or as if
  // the last stretch had been as many bytes as columns).
  const unsigned char* w = p;  // the window
  std::size_t i = 0;
  auto origin = reinterpret_cast<std::uintptr_t>(p) - column_;
  const auto column_of = [&origin](const unsigned char* q) {
    return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(q) - origin) % kInputTabWidth);
  };
  const auto leave = [&](const unsigned char* q, bool at_line_start) {
    // Inside a line the byte at q is no whitespace, so the indent flag no
    // longer matters for it; it is cleared as the byte loop would have it.
    column_ = at_line_start ? 0 : column_of(q);
    indent_ = at_line_start;
    changed_ = changed;
    saw_lf_ = saw_lf;
    sink = out;
    return q;
  };
  // Writes a measured stretch that starts at w + j and moves w + i past it.
  const auto take = [&](std::size_t j, const ShortStretch& stretch) {
    WriteStretch(stretch.tabs, stretch.spaces, out);
    changed |= !stretch.same;
    i = j + stretch.length;
    origin = reinterpret_cast<std::uintptr_t>(w + i) - stretch.end_column;
  };

  const auto room = [&] { return end - w >= kFastReach && out.Room(kFastRoom); };
  bool line_start = indent_;  // on entry only: the byte at p starts a line
  if (line_start && room()) {
    const ShortStretch lead = ReadStretch(w, 0);
    if (lead.length >= kBlock) return leave(w, true);  // the byte loop takes long runs
    take(0, lead);
    line_start = false;
  }
  while (room()) {
    const Block b0 = LoadBlock(w);
    const Block b1 = LoadBlock(w + kBlock);
    const Block b2 = LoadBlock(w + 2 * kBlock);
    const Block b3 = LoadBlock(w + 3 * kBlock);
    const auto bits = [](unsigned m0, unsigned m1, unsigned m2, unsigned m3) {
      return std::uint64_t{m0 | m1 << kBlock} | std::uint64_t{m2 | m3 << kBlock} << 2 * kBlock;
    };
    const std::uint64_t stop =
        bits(Bits(stops.Of(b0)), Bits(stops.Of(b1)), Bits(stops.Of(b2)), Bits(stops.Of(b3)));
    // Each step starts with i < kWindow.
    while (true) {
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
      // The stretch that follows a line end, or that a TAB starts.
      std::size_t j = e;
      unsigned column = 0;
      if (w[e] == kLf) {
        out.PutLineEnd(crlf);
        saw_lf = true;
        j = e + 1;
      } else if (w[e] == kCr && w[e + 1] == kLf) {
        out.PutLineEnd(true);
        saw_lf = true;
        j = e + 2;
      } else if (w[e] == kTab) {
        column = column_of(w + e);
      } else {
        return leave(w + e, false);  // a lone CR, a byte that is not text, ...
      }
      const ShortStretch stretch = ReadStretch(w + j, column);
      if (stretch.length >= kBlock) return leave(w + j, j != e);  // for the byte loop
      take(j, stretch);
      if (i >= kWindow) break;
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

// The last bytes of a piece, too few for the fast loop to read ahead in
// place: it runs on a copy followed by TABs, where any stretch that reaches
// past the copy is too long for it, so that it stops at the end at the
// latest. Its output is kept aside, as the room the caller gave may be short
// of what it writes ahead.
template <class Out>
const unsigned char* TabEngine::FastTail(const unsigned char* p, const unsigned char* const end,
                                         Out& out) {
  std::array<unsigned char, 2 * kFastReach> in;
  const auto size = static_cast<std::size_t>(end - p);
  std::memcpy(in.data(), p, size);
  std::memset(in.data() + size, kTab, in.size() - size);
  const unsigned char* stopped = nullptr;
  if constexpr (Out::kWrites) {
    std::array<char, 2 * kFastReach + kFastRoom> kept;
    BufferOut aside{kept.data(), kept.data() + kept.size()};
    stopped = FastLines(in.data(), in.data() + in.size(), aside);
    out.Copy(reinterpret_cast<const unsigned char*>(kept.data()),
             static_cast<std::size_t>(aside.p - kept.data()));
  } else {
    stopped = FastLines(in.data(), in.data() + in.size(), out);
  }
  return p + (stopped - in.data());
}

template <class Out>
bool TabEngine::RunFast(const unsigned char* p, const unsigned char* const end, Out& out) {
  while (p < end) {
    // At the start of a line, or inside one after an ordinary byte.
    if (!in_stretch_ && crs_ == 0 && (!indent_ || column_ == 0)) {
      if (end - p >= kFastReach) p = FastLines(p, end, out);
      // Either a byte for the byte loop, or the end is near.
      if (end - p < kFastReach) p = FastTail(p, end, out);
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
