// The verdict on a file's text, decided in stretches that can be scanned at
// the same time. The first stretch goes through FileText, which holds the
// sample test; each later one starts just after an LF, where the engine's
// state is that of a fresh start, and goes through its own engine.
#pragma once

#include <cstddef>

#include "conversion/file_text.h"
#include "conversion/tab_engine.h"

namespace olvex {

// A stretch of the file other than the first.
class LaterStretch {
 public:
  // False once the stretch holds a byte that makes the file not text. Past
  // its first change only such bytes are looked for.
  bool Scan(const char* data, std::size_t size);
  // Ends the stretch: whether it changes.
  bool Finish();

 private:
  TabEngine engine_{LineEnds::kFileCrLf};
  bool changed_ = false;
  bool refused_ = false;
};

// The whole file's verdict. `first` is FileText's verdict on the first
// stretch alone, which must hold at least FileText::kSampleSize bytes and end
// with an LF when later stretches follow.
Fate CombinedVerdict(Fate first, bool later_refused, bool later_changed);

}  // namespace olvex
