#include "cli/check_pool.h"

#include "files/regular_file_open_posix.h"

namespace olvex {

unsigned CheckWorkers(std::size_t entries, const CpuCount& cpus) {
  if (entries < 2) return 0;
  return static_cast<unsigned>(
      std::min<std::size_t>({cpus.Get(), std::size_t{kMostCheckWorkers}, entries}));
}

void OnWorkerStart() { UseOwnDescriptorTable(); }

}  // namespace olvex
