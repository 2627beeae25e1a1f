/*
 * Carries out the file operations of the disk as direct POSIX and Linux system calls, keeping no
 * state between them. Names are looked up inside an already open folder descriptor where one is
 * given, so a folder renamed meanwhile does not redirect the work. A new file is created unnamed
 * or under a temporary name, written and flushed, then given its name by a link, rename or
 * exchange; flushing the folder makes that name last. Failures generally come back as false or a
 * negative value with the reason in errno, and a returned descriptor is the caller's to close.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif

#include <cerrno>
#include <string>

#include "files/disk.h"
#include "files/regular_file_open_posix.h"
#include "files/unique_fd_posix.h"
#ifdef __linux__
#include "files/group_flush_linux.h"
#endif

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Keeps just the last part, "a/b.txt" giving "b.txt", because the folder descriptor already stands
// for the rest; the whole path would be resolved a second time from there.
std::string Leaf(const fs::path& name) { return name.filename().string(); }

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NOFOLLOW as the name is looked up in its own folder.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;

// Calls `read(done)` until `size` bytes are read or it reads nothing.
template <class Read>
std::ptrdiff_t ReadUntil(std::size_t size, const Read& read) {
  std::size_t done = 0;
  while (done < size) {
    // A short read is continued: of 10 bytes, a first read of 6 leads to read(6), which asks for
    // the other 4.
    const ssize_t n = read(done);
    if (n < 0) {
      // A signal came before any byte was read, so the same part is asked for again.
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file is no error: the caller sees a count below `size`, or 0 when nothing was left.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

}  // namespace

std::ptrdiff_t SystemDisk::Read(NativeHandle file, const fs::path&, char* buffer,
                                std::size_t size) {
  return ReadUntil(size,
                   [&](std::size_t done) { return ::read(file, buffer + done, size - done); });
}

std::ptrdiff_t SystemDisk::ReadAt(NativeHandle file, const fs::path&, char* buffer,
                                  std::size_t size, std::uint64_t offset) {
  return ReadUntil(size, [&](std::size_t done) {
    // pread leaves the file position alone, so this does not disturb a sequence of Read calls on
    // the same descriptor.
    return ::pread(file, buffer + done, size - done, static_cast<off_t>(offset + done));
  });
}

NativeHandle SystemDisk::Look(const fs::path& path) {
  // O_PATH only refers to the file: no read permission on it is needed and a FIFO does not block,
  // but the descriptor cannot be read from.
  return ::open(path.c_str(), O_PATH | O_CLOEXEC);
}

NativeHandle SystemDisk::OpenFolder(const fs::path& folder) {
  // The parent of a bare "name.txt" is an empty path, which open would refuse with ENOENT.
  return ::open(folder.empty() ? "." : folder.c_str(), kFolderFlags);
}

NativeHandle SystemDisk::OpenFolderBeneath(NativeHandle root, const fs::path& relative,
                                           const fs::path&) {
  // A duplicate, so that the caller can close the result without closing `root`.
  if (relative.empty()) return ::fcntl(root, F_DUPFD_CLOEXEC, 0);
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  // Zeroed because openat2 refuses a nonzero mode when no file is created.
  open_how how{};
  how.flags = kFolderFlags;
  // The kernel refuses any link on the way, and any step that leads above `root`, within the one
  // call.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // An older kernel, or a sandbox that refuses the call: one step at a time.
  if (errno != ENOSYS && errno != EPERM) return -1;
#endif
  // The walk replaces its descriptor at each step, so it starts from a duplicate and leaves `root`
  // open.
  UniqueFd at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!at.valid()) return -1;
  for (const fs::path& part : relative) {
    if (part == "." || part.empty()) continue;
    // Refused even where it would stay beneath the root, as in "a/../b", since this walk only goes
    // down. openat2 also reports EXDEV for a path that escapes.
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    // O_NOFOLLOW guards only the last part of a path; opening one part at a time makes it cover
    // each of them.
    const int next = ::openat(at.get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0) return -1;
    at.Reset(next);
  }
  return at.Release();
}

NativeHandle SystemDisk::OpenForReading(NativeHandle folder, const fs::path& name) {
  struct stat st;
  return OpenForReadingWithStatus(folder, name, st, nullptr);
}

NativeHandle SystemDisk::OpenForReadingWithStatus(NativeHandle folder, const fs::path& name,
                                                  struct stat& st, NativeHandle* look) {
  // Set before anything can fail, so the caller never finds an old value there.
  if (look != nullptr) *look = -1;
  const std::string leaf = Leaf(name);
  const int fd = OpenRegularFileToRead(folder, leaf.c_str(), st, look);
  // A negative result with errno 0 is not final: the entry was looked at but not opened, and the
  // checks below rely on the mode in `st`.
  if (fd >= 0 || errno != 0) return fd;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  // No /proc to reopen it by: opened by its name, without waiting, and
  // checked to be a regular file before it is read like any other.
  UniqueFd by_name(::openat(folder, leaf.c_str(), kReadFlags));
  if (!by_name.valid()) return -1;
  // The name may have come to mean another file since the first look, so the status is taken again
  // from the descriptor that will be read.
  if (::fstat(by_name.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  // O_NONBLOCK only kept the open from waiting on a FIFO; it is cleared and the other flags stay
  // as they were.
  const int flags = ::fcntl(by_name.get(), F_GETFL);
  if (flags < 0 || ::fcntl(by_name.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return by_name.Release();
}

bool SystemDisk::StatusOf(NativeHandle file, const fs::path&, struct stat& status) {
  return ::fstat(file, &status) == 0;
}

bool SystemDisk::StatusAt(const fs::path& path, struct stat& status) {
  return ::stat(path.empty() ? "." : path.c_str(), &status) == 0;
}

bool SystemDisk::LinkStatusAt(const fs::path& path, struct stat& status) {
  return ::lstat(path.empty() ? "." : path.c_str(), &status) == 0;
}

bool SystemDisk::StatusIn(NativeHandle folder, const fs::path& name, struct stat& status) {
  // A link is described itself, not the file it points to, unlike in StatusAt.
  return ::fstatat(folder, Leaf(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SystemDisk::Write(NativeHandle file, const fs::path&, const char* data, std::size_t size,
                       std::size_t& written) {
  // Kept current in the loop, so after a failure it tells how many bytes went out before it.
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(file, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool SystemDisk::FlushFile(NativeHandle file, const fs::path&) { return ::fsync(file) == 0; }

NativeHandle SystemDisk::CreateUnnamed(NativeHandle folder, const fs::path&) {
  // The file has no name and vanishes when closed unless Link names it first; O_EXCL would forbid
  // that. Only the owner has access until SetMode widens it.
  return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

NativeHandle SystemDisk::CreateNamed(NativeHandle folder, const fs::path& name) {
  // O_EXCL makes a name already taken fail with EEXIST, even if it is a dangling link, so no
  // existing file is opened or truncated.
  return ::openat(folder, Leaf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  0600);
}

bool SystemDisk::Link(NativeHandle file, NativeHandle folder, const fs::path& name) {
  const std::string leaf = Leaf(name);
#ifdef AT_EMPTY_PATH
  if (::linkat(file, "", folder, leaf.c_str(), AT_EMPTY_PATH) == 0) return true;
  // Naming a descriptor directly needs CAP_DAC_READ_SEARCH; its /proc name
  // does not.
  if (errno != ENOENT && errno != EPERM) return false;
#endif
  // Descriptor 7 becomes "/proc/self/fd/7". That entry is a symbolic link, so AT_SYMLINK_FOLLOW is
  // needed to link the file behind it.
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  return ::linkat(AT_FDCWD, self.c_str(), folder, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool SystemDisk::Exchange(NativeHandle folder, const fs::path& temp, const fs::path& target) {
#ifdef RENAME_EXCHANGE
  // Swaps the two names in one step, so both must exist; afterwards `temp` names the old file.
  return ::renameat2(folder, Leaf(temp).c_str(), folder, Leaf(target).c_str(), RENAME_EXCHANGE) ==
         0;
#else
  (void)folder, (void)temp, (void)target;
  errno = ENOSYS;
  return false;
#endif
}

bool SystemDisk::Rename(NativeHandle folder, const fs::path& temp, const fs::path& target) {
  return ::renameat(folder, Leaf(temp).c_str(), folder, Leaf(target).c_str()) == 0;
}

bool SystemDisk::RenameNew(NativeHandle folder, const fs::path& temp, const fs::path& target) {
  const std::string from = Leaf(temp);
  const std::string to = Leaf(target);
#ifdef RENAME_NOREPLACE
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These errors mean that the kernel or file system lacks the flag, so another way is tried.
  // Others, such as EEXIST for a taken name, are the answer.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
  // A second name never replaces a file either; the first one then goes.
  // One that cannot be removed stays beside the placed file, which the
  // caller sees.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    ::unlinkat(folder, from.c_str(), 0);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return false;
  // A file system with neither (FAT through FUSE): a look just before a
  // plain rename, the best it allows.
  struct stat st;
  // Links are not followed, so a dangling one also counts as a taken name.
  if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only ENOENT shows that the name is free; after any other failure the rename might replace a
  // file.
  if (errno != ENOENT) return false;
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

bool SystemDisk::Remove(NativeHandle folder, const fs::path& name) {
  return ::unlinkat(folder, Leaf(name).c_str(), 0) == 0;
}

bool SystemDisk::FlushFolder(NativeHandle folder, const fs::path&) { return ::fsync(folder) == 0; }

// Not repeated on EINTR: Linux frees the descriptor even when close fails, and its number may
// already belong to another file.
bool SystemDisk::CloseNew(NativeHandle file, const fs::path&) { return ::close(file) == 0; }

bool SystemDisk::FlushRange(NativeHandle file, const fs::path&, std::uint64_t from,
                            std::uint64_t to) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Only starts writing the range out, without the metadata, so FlushFile is still needed. From
  // 4096 to 12288 passes a length of 8192; an empty range passes 0, which means up to the end of
  // the file.
  return ::sync_file_range(file, static_cast<off_t>(from), static_cast<off_t>(to - from),
                           SYNC_FILE_RANGE_WRITE) == 0;
#else
  // No such hint here: the flush writes it all.
  (void)file, (void)from, (void)to;
  return true;
#endif
}

bool SystemDisk::Rewind(NativeHandle file, const fs::path&) {
  return ::lseek(file, 0, SEEK_SET) == 0;
}

bool SystemDisk::LeaseHeld(NativeHandle file, const fs::path&) {
#ifdef F_GETLEASE
  // A read lease that a writer has begun to break is reported as F_UNLCK, so this turns false
  // before the lease is gone. A failed call gives false too.
  return ::fcntl(file, F_GETLEASE) == F_RDLCK;
#else
  (void)file;
  return false;
#endif
}

bool SystemDisk::InodeFlags(NativeHandle file, const fs::path&, int& flags) {
#ifdef FS_IOC_GETFLAGS
  return ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
#else
  (void)file, (void)flags;
  // The error ioctl itself gives where flags are unsupported, so callers need one check for both
  // cases.
  errno = ENOTTY;
  return false;
#endif
}

bool SystemDisk::SetInodeFlags(NativeHandle file, const fs::path&, int flags) {
#ifdef FS_IOC_SETFLAGS
  // Replaces the whole set, so to change one flag, start from what InodeFlags gave.
  return ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
#else
  (void)file, (void)flags;
  errno = ENOTTY;
  return false;
#endif
}

bool SystemDisk::SetOwner(NativeHandle file, const fs::path&, uid_t owner, gid_t group) {
  // Changing the owner can clear the set-user-ID and set-group-ID bits, so SetMode belongs after
  // this.
  return ::fchown(file, owner, group) == 0;
}

bool SystemDisk::SetMode(NativeHandle file, const fs::path&, mode_t mode) {
  return ::fchmod(file, mode) == 0;
}

std::ptrdiff_t SystemDisk::ListAttributes(NativeHandle file, const fs::path&, char* list,
                                          std::size_t size) {
  // A size of 0 asks for the room needed, and too small a buffer fails with ERANGE; ReadWhole
  // relies on both.
  return ::flistxattr(file, list, size);
}

std::ptrdiff_t SystemDisk::GetAttribute(NativeHandle file, const fs::path&, const char* attribute,
                                        char* value, std::size_t size) {
  return ::fgetxattr(file, attribute, value, size);
}

bool SystemDisk::SetAttribute(NativeHandle file, const fs::path&, const char* attribute,
                              const char* value, std::size_t size) {
  return ::fsetxattr(file, attribute, value, size, 0) == 0;
}

bool SystemDisk::RemoveAttribute(NativeHandle file, const fs::path&, const char* attribute) {
  // An attribute that is not there fails with ENODATA, which the callers that clear inherited
  // attributes accept.
  return ::fremovexattr(file, attribute) == 0;
}

bool SystemDisk::SameFileSystem(NativeHandle a, NativeHandle b) {
  struct stat sa, sb;
  // If either status cannot be read the answer is false, the same as for different file systems.
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev;
}

#ifdef __linux__
bool SystemDisk::SharesFlush(NativeHandle file) { return linux_flush::SharesFlush(file); }
bool SystemDisk::FlushFileSystem(NativeHandle file) {
  // The check comes first, so false can also mean that no flush was tried.
  return !linux_flush::MuchElseUnwritten() && linux_flush::FlushFileSystem(file);
}
bool SystemDisk::WritesSucceeded(NativeHandle file, const fs::path&) {
  return linux_flush::WritesSucceeded(file);
}
#else
// Elsewhere no flush of a whole file system is trusted: each file is
// flushed on its own.
bool SystemDisk::SharesFlush(NativeHandle) { return false; }
bool SystemDisk::FlushFileSystem(NativeHandle) { return false; }
// No shared flush has come before, so this does the flushing itself.
bool SystemDisk::WritesSucceeded(NativeHandle file, const fs::path&) { return ::fsync(file) == 0; }
#endif

}  // namespace olvex
