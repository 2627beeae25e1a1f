/*
 * Decides whether one syncfs can replace an fsync per file, issues it, and checks single files
 * afterwards; nothing is kept between calls.
 */
#include "files/group_flush_linux.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace olvex::linux_flush {

namespace {

// Above this much data waiting system-wide, one fsync per file is quicker.
constexpr std::uint64_t kMostOthersUnwritten = std::uint64_t{64} << 20;

// Bytes the whole system still has to write to its disks.
std::uint64_t UnwrittenBytes() {
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  // Not knowing counts as the largest amount, so MuchElseUnwritten then answers true.
  if (fd < 0) return UINT64_MAX;
  char text[8192];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return UINT64_MAX;
  text[n] = '\0';
  std::uint64_t total = 0;
  // The newline ties a key to the start of its line; the colon keeps Writeback from matching
  // WritebackTmp.
  for (const char* key : {"\nDirty:", "\nWriteback:"}) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) return UINT64_MAX;
    total += std::strtoull(at + std::strlen(key), nullptr, 10) << 10;  // in KiB
  }
  return total;
}

}  // namespace

bool SharesFlush(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E;
  // Where f_type is a signed 32-bit word, the btrfs number is negative until cast.
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == kExt4 || type == kXfs || type == kBtrfs;
}

bool MuchElseUnwritten() { return UnwrittenBytes() > kMostOthersUnwritten; }

bool FlushFileSystem(int fd) { return ::syncfs(fd) == 0; }

bool WritesSucceeded(int fd) {
  // Offset 0 with length 0 covers the file through its end.
  return ::sync_file_range(
             fd, 0, 0,
             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

}  // namespace olvex::linux_flush
