#include "conversion/prefault.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace olvex {

void PrefaultPages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::size_t kLarge = std::size_t{16} << 20;
  constexpr std::uintptr_t kPage = 4096;
  if (size < kLarge) return;
  // Only whole pages inside the buffer: the advice touches no byte that
  // belongs to anything else. A system without it says EINVAL, and the
  // pages come one fault at a time as before.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (begin + size) & ~(kPage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace olvex
