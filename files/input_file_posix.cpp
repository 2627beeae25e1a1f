#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "files/input_file.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

FileStamp StampFrom(const struct stat& st) {
  return {
      .identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
      .size = static_cast<std::uint64_t>(st.st_size),
      .modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
      .changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec,
      .links = static_cast<std::uint64_t>(st.st_nlink),
  };
}

// The name of the file behind an open descriptor, as the system followed
// the links to it; empty when it cannot be told.
fs::path OpenedName(int fd, const fs::path& path, const FileIdentity& identity) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string name(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), name.data(), name.size());
  if (n > 0 && static_cast<std::size_t>(n) < name.size()) {
    name.resize(static_cast<std::size_t>(n));
  } else {
    // No /proc: the links are walked again, and the file found must be the
    // one opened.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    name = resolved;
    std::free(resolved);
  }
  // Only a name that still leads to the same file will do.
  FileStamp now;
  if (!StampOf(name, now) || now.identity != identity) return {};
  return name;
}

}  // namespace

bool StampOf(const fs::path& path, FileStamp& stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = StampFrom(st);
  return true;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (open_) ::close(handle_);
  open_ = false;
}

bool InputFile::Open(const fs::path& path) {
  // O_NONBLOCK so that a FIFO cannot hang the open; only regular files pass.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return Fail(Fate::CannotOpen, errno);
  }
  handle_ = fd;
  open_ = true;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return Fail(Fate::CannotOpen, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return Fail(Fate::NotRegularFile, 0);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  stamp_ = StampFrom(st);
  mode_ = st.st_mode & 07777;
  owner_ = st.st_uid;
  group_ = st.st_gid;

  // A link stays a link: the file it leads to is the one replaced, as the
  // system's open found it (so its protection of links applies), not as a
  // second walk of the name would.
  real_path_ = path;
  if (struct stat link; ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    real_path_ = OpenedName(fd, path, stamp_.identity);
    if (real_path_.empty()) {
      return Fail(Fate::Changed, 0);
    }
  }
  return true;
}

std::ptrdiff_t InputFile::Read(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(handle_, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(Fate::CannotRead, errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool InputFile::Rewind() {
  if (::lseek(handle_, 0, SEEK_SET) == 0) return true;
  return Fail(Fate::CannotRead, errno);
}

}  // namespace olvex
