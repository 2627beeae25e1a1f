// The number of CPUs, read from the system at most once per run, and only
// when something asks for it: most files are too small to split, and the
// read costs more than checking one of them.
#pragma once

#include <mutex>

namespace olvex {

class CpuCount {
 public:
  CpuCount() = default;
  // A count given, never read from the system (for the tests).
  explicit CpuCount(unsigned count) : count_(count == 0 ? 1 : count) {
    std::call_once(read_, [] {});
  }

  // At least 1. Safe to call from several threads.
  unsigned Get() const;

 private:
  mutable std::once_flag read_;
  mutable unsigned count_ = 1;
};

}  // namespace olvex
