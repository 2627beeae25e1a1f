// The decision a drop makes on a file's bytes, taken from a file that is
// only read: what FileText says once the bytes have been scanned. A large
// file is cut at line ends into stretches scanned at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/cpu_count.h"
#include "cli/page_buffer.h"
#include "conversion/file_text.h"
#include "files/input_file.h"

namespace olvex {

class TextDecision {
 public:
  // `cpus` is asked only for a file large enough to split, and outlives this.
  explicit TextDecision(const CpuCount& cpus) : cpus_(&cpus) {}

  // Reads `file` from its start until the verdict is known: past the first
  // byte that would change only bytes that make the text refused are looked
  // for, and the first such byte ends the reading. False on a read error, or
  // once the file held more than when opened, as failure() tells.
  bool Decide(InputFile& file, Fate& verdict);
  // The same for the stream `fd` (standard input), read to its end.
  bool DecideStream(int fd, Fate& verdict);
  // After a Decide that returned false: what failed, and the system's reason.
  Fate failure() const { return failure_; }
  int error() const { return error_; }

  // Bytes read at a time.
  static constexpr std::size_t kPiece = std::size_t{1} << 18;

 private:
  // `read(buffer, size)` gives the next bytes as read(2) would.
  template <class Read>
  bool DecideInOrder(Read read, Fate& verdict);

  bool Fail(Fate failure, int error) {
    failure_ = failure;
    error_ = error;
    return false;
  }

  const CpuCount* cpus_;
  Fate failure_ = Fate::kCannotRead;
  int error_ = 0;
  PageBuffer buffer_{kPiece};
};

}  // namespace olvex
