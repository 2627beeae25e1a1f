#include "conversion/prefault.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace olvex {

void PrefaultPages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  // Only whole pages inside the buffer: the advice touches no byte that
  // belongs to anything else. A system without it says EINVAL, and the
  // pages come one fault at a time as before.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (begin + size) & ~(kPage - 1);
  if (last <= first) return;
  unsigned char mapped[1] = {0};
  unsigned char last_mapped[1] = {0};
  if (::mincore(reinterpret_cast<void*>(first), kPage, mapped) == 0 &&
      ::mincore(reinterpret_cast<void*>(last - kPage), kPage, last_mapped) == 0 &&
      (mapped[0] & 1) != 0 && (last_mapped[0] & 1) != 0) {
    return;
  }
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace olvex
