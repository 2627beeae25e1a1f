#include "cli/spill_buffer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "cli/page_buffer.h"

namespace olvex {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A file in `folder` that no name leads to: O_TMPFILE where the file system
// has it, else a fresh name removed at once, with the signals that end a
// process held off in between so that none can leave the name behind.
int NamelessFile(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string pattern = folder + "/.olvex-spill-XXXXXX";
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
  ::sigprocmask(SIG_BLOCK, &ending, &previous);
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  const int error = errno;
  if (named >= 0) ::unlink(pattern.c_str());
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return named;
}

}  // namespace

SpillBuffer::~SpillBuffer() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SpillBuffer::SpillFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool SpillBuffer::Spill() {
  fd_ = NamelessFile(SpillFolder());
  if (fd_ < 0) return false;
  const bool written = WriteAll(fd_, memory_.data(), memory_.size());
  std::vector<char>().swap(memory_);  // give the memory back
  return written;
}

bool SpillBuffer::Append(const char* data, std::size_t size) {
  if (fd_ < 0 && memory_.size() + size > kMemoryLimit && !Spill()) return false;
  if (fd_ >= 0) return WriteAll(fd_, data, size);
  if (memory_.capacity() == 0) memory_.reserve(kMemoryLimit);  // pages are taken as they fill
  memory_.insert(memory_.end(), data, data + size);
  return true;
}

bool SpillBuffer::Replay(std::size_t piece,
                         const std::function<bool(const char*, std::size_t)>& take) {
  if (fd_ < 0) {
    for (std::size_t at = 0; at < memory_.size(); at += piece) {
      if (!take(memory_.data() + at, std::min(piece, memory_.size() - at))) return true;
    }
    return true;
  }
  if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
  const PageBuffer buffer(piece);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0 || !take(buffer.data(), static_cast<std::size_t>(n))) return true;
  }
}

}  // namespace olvex
