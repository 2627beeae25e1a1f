// The decisions and the conversion of one file's bytes, free of file names
// and I/O: the caller feeds the file from its first byte in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/tab_engine.h"

namespace olvex {

enum class TextVerdict { NotText, NothingToChange, Write };

class FileText {
 public:
  // The first bytes of a file that must all be text.
  static constexpr std::size_t kSampleSize = 1024;

  FileText() : engine_(LineEnds::FileCrLf) {}

  static constexpr std::size_t MaxOutput(std::size_t size) { return TabEngine::MaxOutput(size); }

  // Converts the next piece into `out`; nullptr once the bytes are not text.
  char* Feed(const char* data, std::size_t size, char* out);
  // The same decisions, no output.
  bool Scan(const char* data, std::size_t size);
  // Ends the file. `out` gets at most TabEngine::kFinishRoom more bytes; pass
  // nullptr after Scan.
  TextVerdict Finish(char** out);

 private:
  bool TakeSample(const char* data, std::size_t size);

  TabEngine engine_;
  std::uint64_t offset_ = 0;
  bool sample_failed_ = false;
  bool cr_in_sample_ = false;
};

}  // namespace olvex
