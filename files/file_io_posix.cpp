#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "files/file_io.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Closes `fd`, retrying nothing: after EINTR the descriptor is gone on Linux.
bool CloseFd(int fd) { return ::close(fd) == 0; }

// Starts writing what has been written so far to the disk, without waiting,
// so that the disk works while the rest of the file is converted.
void StartWriteBack(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

// After a flush of the whole file system: whether this file's own pages
// reached the disk. It waits for any write still under way and reports an
// error met since the file was opened, without a second flush of the disk.
bool WritesSucceeded(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  return ::sync_file_range(
             fd, 0, 0,
             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

// The file systems whose syncfs is known to write every dirty file with its
// metadata, commit the journal or log, and flush the disk's cache: ext4 (which
// also serves ext2 and ext3 on current kernels), XFS and btrfs. Elsewhere
// (FAT, FUSE, network shares, ...) only a flush of the file itself is trusted.
bool FlushesWithOthers(int fd) {
#ifdef __linux__
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == kExt4 || type == kXfs || type == kBtrfs;
#else
  (void)fd;
  return false;
#endif
}

// Bytes the whole system still has to write to its disks. A syncfs waits for
// all of it on its file system, where fsync waits for the file alone.
std::uint64_t UnwrittenBytes() {
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UINT64_MAX;
  char text[8192];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  CloseFd(fd);
  if (n <= 0) return UINT64_MAX;
  text[n] = '\0';
  std::uint64_t total = 0;
  for (const char* key : {"\nDirty:", "\nWriteback:"}) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) return UINT64_MAX;
    total += std::strtoull(at + std::strlen(key), nullptr, 10) << 10;  // in KiB
  }
  return total;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string TempName(const fs::path& final_path) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::string suffix(8, '0');
  for (char& c : suffix) c = kDigits[random() % 36];
  // Short enough for any folder; dot-prefixed so it stays out of listings.
  std::string name = "." + final_path.filename().string();
  if (name.size() > 200) name.resize(200);
  return name + ".olvex-" + suffix;
}

}  // namespace

InputFile::~InputFile() {
  if (open_) CloseFd(handle_);
}

bool InputFile::Open(const fs::path& path) {
  // O_NONBLOCK so that a FIFO cannot hang the open; only regular files pass.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFd(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd;
  open_ = true;
  return true;
}

std::ptrdiff_t InputFile::Read(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(handle_, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool InputFile::Rewind() { return ::lseek(handle_, 0, SEEK_SET) == 0; }

bool InputFile::Identify(FileIdentity& identity) const {
  struct stat st;
  if (!open_ || ::fstat(handle_, &st) != 0) return false;
  identity = IdentityOf(st);
  return true;
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  if (!open_) return;
  CloseFd(handle_);
  ::unlink(temp_.c_str());
  open_ = false;
}

bool ReplacementFile::Begin(const fs::path& target) {
  struct stat st;
  final_ = target;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Keep the link a link: the file it names is the one replaced.
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return false;
    final_ = resolved;
    std::free(resolved);
  }
  if (::stat(final_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A rename would replace a file that this user may not write: refuse it.
    // A file without any write bit counts as write-protected even for root.
    if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, final_.c_str(), W_OK, AT_EACCESS) != 0) {
      return false;
    }
    target_exists_ = true;
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else if (errno != ENOENT) {
    return false;
  }

  fs::path folder = final_.parent_path();
  if (folder.empty()) folder = ".";
  // A new file gets the usual permissions (0666 less the umask); the copy of
  // an existing one stays private to its owner until it takes the target's.
  const mode_t create_mode = target_exists_ ? 0600 : 0666;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp = folder / TempName(final_);
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
    if (fd >= 0) {
      handle_ = fd;
      temp_ = temp;
      open_ = true;
      flushes_with_others_ = olvex::FlushesWithOthers(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplacementFile::Write(const char* data, std::size_t size) {
  if (!open_) return false;
  if (size == 0) return true;
  while (size > 0) {
    const ssize_t n = ::write(handle_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::size_t>(n);
  }
  StartWriteBack(handle_);
  return true;
}

bool ReplacementFile::Finish() {
  if (!open_) return false;
  if (!finished_ && target_exists_) {
    // The owner can only be kept where this process may set it; the
    // permission bits are set after it, since a change of owner clears
    // set-user-ID and set-group-ID.
    if (::fchown(handle_, owner_, group_) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(handle_, static_cast<uid_t>(-1), group_);
    }
    if (::fchmod(handle_, static_cast<mode_t>(mode_)) != 0) {
      Discard();
      return false;
    }
  }
  finished_ = true;
  return true;
}

bool ReplacementFile::Commit() {
  if (!Finish()) return false;
  // The whole new content is on the disk before the rename makes it the
  // file's: after a crash the file holds either its old or its new bytes.
  if (!(flushed_ ? WritesSucceeded(handle_) : ::fsync(handle_) == 0)) {
    Discard();
    return false;
  }
  const int fd = handle_;
  open_ = false;
  if (!CloseFd(fd) || ::rename(temp_.c_str(), final_.c_str()) != 0) {
    ::unlink(temp_.c_str());
    return false;
  }
  return true;
}

void ReplacementFile::FlushTogether(const std::vector<std::unique_ptr<ReplacementFile>>& files) {
#ifdef __linux__
  // With much else still to be written, one fsync per file is quicker.
  std::uint64_t own = 0;
  for (const auto& file : files) own += file->written_;
  constexpr std::uint64_t kOthersAtMost = std::uint64_t{64} << 20;
  if (UnwrittenBytes() > own + kOthersAtMost) return;

  // One syncfs for each file system among the files. Since Linux 5.8 it also
  // reports the write errors met on the file system; if it fails, each file
  // is flushed on its own.
  std::vector<std::pair<ReplacementFile*, dev_t>> eligible;
  for (const auto& file : files) {
    struct stat st;
    if (file->open_ && file->flushes_with_others_ && ::fstat(file->handle_, &st) == 0) {
      eligible.emplace_back(file.get(), st.st_dev);
    }
  }
  for (auto it = eligible.begin(); it != eligible.end(); ++it) {
    const dev_t device = it->second;
    const auto same_device = [device](const auto& entry) { return entry.second == device; };
    if (std::find_if(eligible.begin(), it, same_device) != it) continue;  // flushed already
    if (::syncfs(it->first->handle_) != 0) continue;
    for (auto& [file, file_device] : eligible) {
      if (file_device == device) file->flushed_ = true;
    }
  }
#else
  (void)files;
#endif
}

void PersistFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  CloseFd(fd);
}

bool IdentifyFile(const fs::path& path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = IdentityOf(st);
  return true;
}

}  // namespace olvex
