// The decisions and the conversion of one file's bytes, free of file names
// and I/O: the caller feeds the file from its first byte in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/fate.h"
#include "conversion/tab_engine.h"

namespace olvex {

class FileText {
 public:
  // The first bytes of a file that must all be text.
  static constexpr std::size_t kSampleSize = 1024;

  // Either loop gives the same verdicts at the same points; kPlain is the
  // slow reference for the tests.
  explicit FileText(EngineLoop loop = EngineLoop::kFast) : engine_(LineEnds::kFileCrLf, loop) {}

  static constexpr std::size_t MaxOutput(std::size_t size) { return TabEngine::MaxOutput(size); }

  // Converts the next piece into `out`; nullptr once the bytes are not text.
  char* Feed(const char* data, std::size_t size, char* out);
  // The same decisions, no output. Once the sample is complete and the file
  // is sure to be written unless it is refused, only that is looked for.
  bool Scan(const char* data, std::size_t size);
  // Ends the file. `out` gets at most TabEngine::kFinishRoom more bytes; pass
  // nullptr after Scan.
  Fate Finish(char** out);
  // After Scan: the file is to be written unless a later byte is refused.
  bool WriteKnown() const { return write_known_; }

 private:
  bool TakeSample(const char* data, std::size_t size);

  TabEngine engine_;
  bool write_known_ = false;  // Scan: only a refused byte can change the verdict
  bool refused_ = false;      // Scan found such a byte after write_known_
  std::uint64_t offset_ = 0;
  bool sample_failed_ = false;
  bool cr_in_sample_ = false;
};

}  // namespace olvex
