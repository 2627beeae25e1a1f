#include "conversion/tab_engine.h"

#include <array>
#include <cstring>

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

// Output into a buffer the caller sized with MaxOutput.
struct BufferOut {
  char* p;
  void Put(unsigned char c) { *p++ = static_cast<char>(c); }
  void Fill(unsigned char c, std::uint64_t n) {
    std::memset(p, c, n);
    p += n;
  }
  void Copy(const unsigned char* from, std::size_t n) {
    std::memcpy(p, from, n);
    p += n;
  }
};

// No output: the decisions alone.
struct NoOut {
  void Put(unsigned char) {}
  void Fill(unsigned char, std::uint64_t) {}
  void Copy(const unsigned char*, std::size_t) {}
};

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

template <class Out>
bool TabEngine::Run(const unsigned char* data, std::size_t size, Out& out) {
  if (refused_) return false;
  const unsigned char* p = data;
  const unsigned char* const end = data + size;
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
    const unsigned char c = *p++;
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
  }
  return true;
}

char* TabEngine::Feed(const unsigned char* data, std::size_t size, char* out) {
  BufferOut sink{out};
  return Run(data, size, sink) ? sink.p : nullptr;
}

bool TabEngine::Scan(const unsigned char* data, std::size_t size) {
  NoOut sink;
  return Run(data, size, sink);
}

char* TabEngine::Finish(char* out) {
  BufferOut sink{out};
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
