#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "files/file_stamp_posix.h"
#include "files/folder_birth_posix.h"
#include "files/input_file.h"
#include "files/regular_file_open_posix.h"
#include "files/unique_fd_posix.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// The name of the file behind an open descriptor, as the system followed
// the links to it; empty when it cannot be told.
fs::path OpenedName(Disk& disk, int fd, const fs::path& path, const FileIdentity& identity) {
  const std::string link = DescriptorPath(fd);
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
  if (!StampOf(disk, name, now) || now.identity != identity) return {};
  return name;
}

bool LeftTheTree(int error) { return error == ELOOP || error == EXDEV; }

// A walked folder that its name no longer leads to: renamed or removed
// since the walk, or a file put in its place.
bool GoneFromUnderItsName(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool StampOf(Disk& disk, const fs::path& path, FileStamp& stamp) {
  struct stat st;
  if (!disk.StatusAt(path, st)) return false;
  stamp = StampFrom(st);
  return true;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (leased_) disk_.leases().Forget(handle_);
  leased_ = false;
  if (open_) ::close(handle_);
  open_ = false;
  if (look_ >= 0) ::close(look_);
  look_ = -1;
  folder_.reset();
  name_folder_.reset();
}

SharedFolder InputFile::OpenFolder(const fs::path& name, bool as_named_now) {
  return folders_ != nullptr ? folders_->Open(disk_, name, as_named_now)
                             : HoldFolder(disk_.OpenFolder(name));
}

SharedFolder InputFile::OpenWalkedFolder(const fs::path& name) {
  born_later_ = false;
  // Its birth is asked only when it is opened afresh, not for each file
  // that takes it from the folders kept: one call for many files.
  const auto accept = [&](int fd) {
    born_later_ = BornSince(fd, listed_born_ns_);
    return !born_later_;
  };
  if (folders_ != nullptr) return folders_->Open(disk_, name, false, accept);
  SharedFolder folder = HoldFolder(disk_.OpenFolder(name));
  return folder != nullptr && !accept(folder->get()) ? nullptr : folder;
}

bool InputFile::OpenFolders(const fs::path& path, const fs::path& beneath) {
  if (!beneath.empty()) {
    // Found by a walk: looked up again from the walked folder down, so that
    // a folder swapped for a link since the walk does not lead elsewhere.
    // What the name is now (a link, a FIFO) the open tells.
    const SharedFolder root = beneath_folder_ >= 0 ? std::make_shared<const HeldFolder>(
                                                         HeldFolder::Borrowed{}, beneath_folder_)
                                                   : OpenWalkedFolder(beneath);
    if (root == nullptr) {
      const int error = errno;
      return (born_later_ || GoneFromUnderItsName(error)) && listed_ != FileIdentity{}
                 ? Fail(Fate::kChanged, 0)
                 : Fail(Fate::kCannotOpen, error);
    }
    // Opened by its name, it must be the folder that the walk listed: a
    // folder or a link put under that name since leads elsewhere. A lent
    // handle is that folder already. The identity is the one the folders
    // kept took when they opened it, so this asks the system nothing more.
    if (beneath_folder_ < 0 && listed_ != FileIdentity{}) {
      FileIdentity opened;
      if (!root->Identity(disk_, beneath, opened)) return Fail(Fate::kCannotOpen, errno);
      if (opened != listed_) return Fail(Fate::kChanged, 0);
    }
    const fs::path relative = path.lexically_relative(beneath);
    if (relative.empty() || *relative.begin() == "..") return Fail(Fate::kCannotOpen, EXDEV);
    // Right in the walked folder: its handle serves. Deeper, each entry
    // takes its steps from there again, none a link.
    folder_ = relative.parent_path().empty()
                  ? root
                  : HoldFolder(disk_.OpenFolderBeneath(root->get(), relative.parent_path(),
                                                       path.parent_path()));
    if (folder_ == nullptr) {
      const int error = errno;
      return LeftTheTree(error) ? Fail(Fate::kLink, 0) : Fail(Fate::kCannotOpen, error);
    }
    leaf_ = name_leaf_ = relative.filename().string();
    real_path_ = path;
    return true;
  }
  // Named by the user: its folder, and the name in it, which the open
  // beneath that folder refuses when it is a link (then followed).
  // The folder that the name leads to now, even where the one held for the
  // entry before was renamed away or replaced since.
  folder_ = OpenFolder(path.parent_path(), true);
  if (folder_ == nullptr) return Fail(Fate::kCannotOpen, errno);
  leaf_ = name_leaf_ = path.filename().string();
  real_path_ = path;
  return true;
}

bool InputFile::FollowLink(const fs::path& path, struct stat& st) {
  // The system's open follows the links, and the file behind them is the
  // one read and replaced. O_PATH reads nothing, so that a FIFO or a device
  // is known for what it is without being opened.
  const UniqueFd probe(disk_.Look(path));
  if (!probe.valid()) return Fail(Fate::kCannotOpen, errno);
  if (!disk_.StatusOf(probe.get(), path, st)) return Fail(Fate::kCannotOpen, errno);
  if (!S_ISREG(st.st_mode)) return Fail(Fate::kNotRegularFile, 0);
  const FileStamp looked = StampFrom(st);
  name_folder_ = std::move(folder_);
  real_path_ = OpenedName(disk_, probe.get(), path, looked.identity);
  if (real_path_.empty()) return Fail(Fate::kChanged, 0);
  folder_ = HoldFolder(disk_.OpenFolder(real_path_.parent_path()));
  if (folder_ == nullptr) return Fail(Fate::kCannotOpen, errno);
  leaf_ = real_path_.filename().string();
  const int fd =
      disk_.OpenForReadingWithStatus(folder_->get(), real_path_, st, keep_look_ ? &look_ : nullptr);
  if (fd < 0) {
    const int error = errno;
    // A link again: the name changed since the look.
    if (error == ELOOP) return Fail(Fate::kChanged, 0);
    if (error == ENXIO) return Fail(Fate::kNotRegularFile, 0);
    return Fail(Fate::kCannotOpen, error);
  }
  handle_ = fd;
  open_ = true;
  // Replaced between the look and the open: what was looked at is gone.
  if (StampFrom(st).identity != looked.identity) return Fail(Fate::kChanged, 0);
  return true;
}

bool InputFile::Open(const fs::path& path, const fs::path& beneath) {
  Close();
  if (!OpenFolders(path, beneath)) return false;
  // Through a handle that reads nothing first: a FIFO swapped in since the
  // drop was made is never opened, so its waiting writer is not let in.
  // Its status as that handle saw it: the file opened is the same inode.
  struct stat st;
  const int fd =
      disk_.OpenForReadingWithStatus(folder_->get(), real_path_, st, keep_look_ ? &look_ : nullptr);
  if (fd >= 0) {
    handle_ = fd;
    open_ = true;
  } else {
    const int error = errno;
    if (error == ELOOP && beneath.empty()) {
      if (!FollowLink(path, st)) return false;
    } else if (error == ELOOP) {
      return Fail(Fate::kLink, 0);
    } else if (error == ENXIO) {
      return Fail(Fate::kNotRegularFile, 0);
    } else {
      return Fail(Fate::kCannotOpen, error);
    }
  }
  if (!S_ISREG(st.st_mode)) return Fail(Fate::kNotRegularFile, 0);
  stamp_ = StampFrom(st);
  position_ = 0;
  mode_ = st.st_mode & 07777;
  owner_ = st.st_uid;
  group_ = st.st_gid;
  return true;
}

bool InputFile::TakeLease() {
  if (!open_) return true;
  switch (disk_.leases().Take(handle_, lease_heard_)) {
    case LeaseWatch::Taken::kLeased:
      leased_ = true;
      return true;
    case LeaseWatch::Taken::kOpenForWriting:
      return Fail(Fate::kOpenForWriting, 0);
    case LeaseWatch::Taken::kNone:
      break;
  }
  return true;
}

bool InputFile::LeaseBroken() {
  if (!leased_) return lease_broken_;
  // The watch hears of a break a moment after the system knows it.
  if (!lease_heard_ && disk_.LeaseHeld(handle_, real_path_)) return false;
  LetGoOfLease();
  return true;
}

bool InputFile::LeaseBreakHeard() {
  if (!leased_) return lease_broken_;
  if (!lease_heard_) return false;
  LetGoOfLease();
  return true;
}

void InputFile::LetGoOfLease() {
  disk_.leases().Release(handle_);  // where the watch has not yet
  leased_ = false;
  lease_broken_ = true;
}

std::ptrdiff_t InputFile::Read(char* buffer, std::size_t size) {
  // No further than the size it had when opened, and one byte past it,
  // which tells that it grew: a file that says it is empty (/proc/kmsg,
  // trace_pipe) is never read, so a read that waits cannot hold the run,
  // and one that never ends is not read forever.
  if (stamp_.size == 0) return 0;
  if (const std::uint64_t room = stamp_.size + 1 - position_; size > room) {
    size = static_cast<std::size_t>(room);
  }
  const std::ptrdiff_t done = disk_.Read(handle_, real_path_, buffer, size);
  if (done < 0) {
    Fail(Fate::kCannotRead, errno);
    return -1;
  }
  position_ += static_cast<std::uint64_t>(done);
  if (position_ > stamp_.size) {
    Fail(Fate::kChanged, 0);
    return -1;
  }
  return done;
}

std::ptrdiff_t InputFile::ReadAt(char* buffer, std::size_t size, std::uint64_t offset) const {
  if (offset >= stamp_.size) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, stamp_.size - offset));
  return disk_.ReadAt(handle_, real_path_, buffer, size, offset);
}

bool InputFile::GrewSinceOpened() const {
  char past = 0;
  return disk_.ReadAt(handle_, real_path_, &past, 1, stamp_.size) > 0;
}

bool InputFile::Rewind() {
  position_ = 0;
  if (disk_.Rewind(handle_, real_path_)) return true;
  return Fail(Fate::kCannotRead, errno);
}

}  // namespace olvex
