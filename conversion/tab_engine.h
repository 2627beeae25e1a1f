// Streaming form of the tab-width conversion: the text may arrive in pieces
// of any size, split anywhere, and the result is the same as for the whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/fast_lines.h"

namespace olvex {

enum class LineEnds {
  kKeep,      // CR and LF are copied as they are
  kFileCrLf,  // line ends of a file: CR LF read as LF (twice), each LF written as CR LF
};

// The inner loop. kFast classifies 64 bytes at a time where the CPU allows it
// (SSE2, and AVX2 or AVX-512 where the CPU has them, but not on Windows) and
// copies ordinary stretches of a line whole, on the widest lanes the CPU has;
// kFastMask, kFastWide and kFastNarrow are the same on AVX-512, AVX2 and SSE2
// lanes, or the next narrower ones the CPU has; kPlain takes one byte at a
// time and is the reference that the tests hold the others to. All give the
// same output and the same decisions after every piece; only their speed
// differs.
enum class EngineLoop {
  kFast,
  kFastMask,
  kFastWide,
  kFastNarrow,
  kPlain,
};

class TabEngine {
 public:
  explicit TabEngine(LineEnds line_ends, EngineLoop loop = EngineLoop::kFast)
      : crlf_(line_ends == LineEnds::kFileCrLf),
        fast_(loop != EngineLoop::kPlain),
        lanes_(LanesHere(loop)) {}

  // Room the output of Feed needs for `size` input bytes. Finish writes at
  // most kFinishRoom bytes, so a whole text fed at once and then finished
  // fits in MaxOutput of its size. tab_engine.cpp checks the bound.
  static constexpr std::size_t kFinishRoom = 8;
  static constexpr std::size_t MaxOutput(std::size_t size) { return 2 * size + kFinishRoom; }

  // Converts the next piece and writes its output from `out`, which must have
  // room for MaxOutput(size) bytes (beyond the returned end they may be
  // overwritten); returns the end of the output, or nullptr when the text holds
  // a byte that is not text (from then on the engine stays refused).
  char* Feed(const unsigned char* data, std::size_t size, char* out);
  // The same decisions without output.
  bool Scan(const unsigned char* data, std::size_t size);
  // Ends the text; writes what was still held back.
  char* Finish(char* out);
  // Ends a text that went through Scan.
  void FinishScan();

  bool refused() const { return refused_; }
  // The blocks its fast loop runs on: what the tests tell of the loops they
  // ran.
  FastLanes lanes() const { return lanes_; }
  // Whether those are wider than SSE2's 16 bytes (AVX2 or AVX-512).
  bool wide() const { return lanes_ != FastLanes::kNarrow; }
  // Whether the converted text differs from the (line-end normalised) input.
  bool changed() const { return changed_; }
  bool saw_lf() const { return saw_lf_; }

 private:
  template <class Out>
  bool Run(const unsigned char* data, std::size_t size, Out& out);
  template <class Out>
  bool RunPlain(const unsigned char* p, const unsigned char* end, Out& out);
  template <class Out>
  bool RunFast(const unsigned char* p, const unsigned char* end, Out& out);
  template <class Out>
  bool Step(unsigned char c, Out& out);
  template <class Out>
  void BeginOrExtendStretch(unsigned columns, bool is_tab, Out& out);
  template <class Out>
  void EndStretch(Out& out);
  template <class Out>
  void FlushHeldCr(Out& out);

  static FastLanes LanesHere(EngineLoop loop);

  bool crlf_;
  bool fast_;
  FastLanes lanes_;
  // Bytes the byte loop takes before the fast loop starts again, after it
  // handed a byte back soon after it started (see RunFast).
  std::size_t plain_ = 0;
  bool refused_ = false;
  bool changed_ = false;
  bool saw_lf_ = false;

  // Position: column modulo 8 of the next input byte, and the indent flag (at
  // the start of a line and after a TAB, spaces are convertible).
  unsigned column_ = 0;
  bool indent_ = true;

  // The convertible stretch being read, if any. Its input is TAB^a SPACE^b
  // when shape_ holds; its output is the TABs already written, then spaces.
  bool in_stretch_ = false;
  unsigned start_mod4_ = 0;
  std::uint64_t width_ = 0;
  std::uint64_t tabs_written_ = 0;
  std::uint64_t input_tabs_ = 0;
  std::uint64_t input_spaces_ = 0;
  bool shape_ = true;

  // CRs of the current run read so far, saturated at 2; the last one is held
  // back until the next byte says whether it stands before an LF.
  unsigned crs_ = 0;
};

}  // namespace olvex
