// The decision a drop makes on a file's bytes, taken from a descriptor that
// is only read: what FileText says once the bytes have been scanned. A large
// file is cut at line ends into stretches scanned at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/cpu_count.h"
#include "cli/page_buffer.h"
#include "conversion/file_text.h"

namespace olvex {

class TextDecision {
 public:
  // `cpus` is asked only for a file large enough to split, and outlives this.
  explicit TextDecision(const CpuCount& cpus) : cpus_(&cpus) {}

  // Reads `fd` until the verdict is known: past the first byte that would
  // change only bytes that make the text refused are looked for, and the
  // first such byte ends the reading. `size` is that of a regular file read
  // from its start, or 0 for a stream. False with errno set on a read error.
  bool Decide(int fd, std::uint64_t size, Fate& verdict);

  // Bytes read at a time.
  static constexpr std::size_t kPiece = std::size_t{1} << 18;

 private:
  bool DecideInOrder(int fd, Fate& verdict);

  const CpuCount* cpus_;
  PageBuffer buffer_{kPiece};
};

}  // namespace olvex
