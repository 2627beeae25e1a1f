/*
 * Sizes the check's pool and readies each worker thread.
 */
#include "cli/check_pool.h"

#include "files/regular_file_open_posix.h"

namespace olvex {

unsigned CheckWorkers(std::size_t entries, const CpuCount& cpus, unsigned jobs) {
  if (entries < 2 || jobs == 1) return 0;
  // With jobs = 12 the cap of 8 does not apply, yet 3 entries still get 3 workers.
  const std::size_t most = jobs != 0 ? jobs : std::min<std::size_t>(cpus.Get(), kMostCheckWorkers);
  return static_cast<unsigned>(std::min(most, entries));
}

void OnWorkerStart() { UseOwnDescriptorTable(); }

}  // namespace olvex
