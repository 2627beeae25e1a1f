#include "conversion/tab_engine.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "conversion/byte_blocks.h"
#include "conversion/byte_classes.h"
#include "conversion/engine_output.h"
#include "conversion/fast_lines.h"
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

// MaxOutput's bound. Each input byte becomes at most two output bytes: a TAB
// reaches at most two 4-column stops, an LF of a file becomes CR LF, and a
// space is either a TAB at a stop or one of the spaces after the last stop.
// What a piece held back for the next (the spaces of a stretch, or a CR) is
// at most kFinishRoom bytes, and the same goes for Finish.
static_assert(kInputTabWidth <= 2 * kOutputTabWidth);
static_assert(kOutputTabWidth - 1 <= TabEngine::kFinishRoom, "a stretch holds back its spaces");
static_assert(1 <= TabEngine::kFinishRoom, "a file holds back a CR");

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

// The fast loop where it can run, the byte loop for the rest: a byte it
// hands back, and the start of a piece until what the byte loop holds (a
// stretch, a CR) is settled.
//
// Each start of the fast loop marks a round of bytes ahead. Where it hands
// bytes back every few lines (form feeds, escape sequences, lone CRs), those
// rounds would cost more than the byte loop: after a hand-back this soon,
// the byte loop takes a stretch first, twice as long each time in a row.
inline constexpr std::ptrdiff_t kFastRunWorthIt = 512;
inline constexpr std::size_t kFirstPlainStretch = 256;
inline constexpr std::size_t kLongestPlainStretch = 64 << 10;

template <class Out>
bool TabEngine::RunFast(const unsigned char* p, const unsigned char* const end, Out& out) {
  while (p < end) {
    // At the start of a line, or inside one after an ordinary byte.
    if (!in_stretch_ && crs_ == 0 && (!indent_ || column_ == 0)) {
      const unsigned char* const started = p;
      FastPosition at{column_, indent_, changed_, saw_lf_};
      const FastLanes lanes = lanes_;
      if (end - p >= kFastReach) p = FastLines(p, end, crlf_, lanes, at, out);
      // Either a byte for the byte loop, or the end is near.
      const bool handed_back = end - p >= kFastReach;
      if (!handed_back) p = FastTail(p, end, crlf_, lanes, at, out);
      column_ = at.column;
      indent_ = at.line_start;
      changed_ = at.changed;
      saw_lf_ = at.saw_lf;
      if (p == end) break;
      if (handed_back && p - started < kFastRunWorthIt) {
        plain_ = plain_ == 0 ? kFirstPlainStretch : std::min(2 * plain_, kLongestPlainStretch);
        const unsigned char* const stop = p + std::min(plain_, static_cast<std::size_t>(end - p));
        if (!RunPlain(p, stop, out)) return false;
        p = stop;
        continue;
      }
      if (handed_back) plain_ = 0;
    }
    if (!Step(*p++, out)) return false;
  }
  return true;
}

FastLanes TabEngine::LanesHere(EngineLoop loop) {
  if constexpr (kHaveByteBlocks) {
    if ((loop == EngineLoop::kFast || loop == EngineLoop::kFastMask) && HaveMaskLanes()) {
      return FastLanes::kMask;
    }
    if (loop != EngineLoop::kFastNarrow && loop != EngineLoop::kPlain && HaveWideLanes()) {
      return FastLanes::kWide;
    }
  }
  return FastLanes::kNarrow;
}

template <class Out>
bool TabEngine::Run(const unsigned char* data, std::size_t size, Out& out) {
  if (refused_) return false;
  if constexpr (kHaveByteBlocks) {
    if (fast_) return RunFast(data, data + size, out);
  }
  return RunPlain(data, data + size, out);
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
