/*
 * Reads the number of CPUs on first use and keeps it.
 */
#include "cli/cpu_count.h"

#include <algorithm>
#include <thread>

namespace olvex {

unsigned CpuCount::Get() const {
  // hardware_concurrency may return 0 when it cannot tell; that becomes 1.
  std::call_once(read_, [this] { count_ = std::max(1u, std::thread::hardware_concurrency()); });
  return count_;
}

}  // namespace olvex
