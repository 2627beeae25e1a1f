// A folder held open and shared by what acts in it: the files of one folder
// that a drop takes one after another are read, replaced and flushed
// through one handle, opened once for them all.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/file_stamp_posix.h"
#include "files/unique_fd_posix.h"

namespace olvex {

class HeldFolder {
 public:
  explicit HeldFolder(UniqueFd fd) : fd_(std::move(fd)) {}
  // Which folder it is already known.
  HeldFolder(UniqueFd fd, const FileIdentity& identity)
      : fd_(std::move(fd)), known_(true), identity_(identity) {}
  // A handle that its caller holds open as long as this, and closes.
  struct Borrowed {};
  HeldFolder(Borrowed, int fd) : fd_(fd), borrowed_(true) {}
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() {
    if (borrowed_) fd_.Release();
  }
  int get() const { return fd_.get(); }
  // Which folder it is, asked of `disk` once, by the name `name`. Only the
  // thread that keeps the folders to flush asks it.
  bool Identity(Disk& disk, const std::filesystem::path& name, FileIdentity& identity) const {
    if (!known_) {
      struct stat st;
      if (!disk.StatusOf(fd_.get(), name, st)) return false;
      identity_ = IdentityFrom(st);
      known_ = true;
    }
    identity = identity_;
    return true;
  }

 private:
  UniqueFd fd_;
  bool borrowed_ = false;
  mutable bool known_ = false;
  mutable FileIdentity identity_{};
};

using SharedFolder = std::shared_ptr<const HeldFolder>;

// Holds `fd` where it is a descriptor; null with errno kept otherwise.
inline SharedFolder HoldFolder(int fd) {
  UniqueFd held(fd);
  if (!held.valid()) return nullptr;
  return std::make_shared<const HeldFolder>(std::move(held));
}

// The folder of the last entry, kept for the next one of the same name, so
// that a run of files in one folder opens it once. Used by one thread.
class FolderCache {
 public:
  // The folder named `name`: the one held when it was opened by that very
  // name, otherwise the one that `disk` opens now, kept from then on. With
  // `as_named_now`, the one held only while the name still leads to it: a
  // folder renamed away since, or replaced under its name, is not where
  // the name given now leads. The working folder ("" or ".") is where
  // names relative to it lead, whatever is done to its own name, as long
  // as the run stays in it, which it does: it is not looked at again.
  // `accept`, where given, is asked of a folder opened afresh: one that it
  // refuses is closed and not kept.
  SharedFolder Open(Disk& disk, const std::filesystem::path& name, bool as_named_now = false,
                    const std::function<bool(int fd)>& accept = nullptr) {
    const bool working = name.empty() || name == ".";
    if (last_ != nullptr && name == name_ && (!as_named_now || working || StillNamed(disk, name))) {
      return last_;
    }
    last_.reset();
    UniqueFd fd(disk.OpenFolder(name));
    if (!fd.valid() || (accept && !accept(fd.get()))) return nullptr;
    struct stat st;
    if (!disk.StatusOf(fd.get(), name, st)) return HoldFolder(fd.Release());
    identity_ = IdentityFrom(st);
    SharedFolder folder = std::make_shared<const HeldFolder>(std::move(fd), identity_);
    name_ = name;
    last_ = folder;
    return folder;
  }

 private:
  bool StillNamed(Disk& disk, const std::filesystem::path& name) const {
    struct stat st;
    return disk.StatusAt(name, st) && IdentityFrom(st) == identity_;
  }

  std::filesystem::path name_;
  SharedFolder last_;
  FileIdentity identity_{};
};

}  // namespace olvex
