// A folder held open and shared by what acts in it: the files of one folder
// that a drop takes one after another are read, replaced and flushed
// through one handle, opened once for them all.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "files/file_identity.h"
#include "files/unique_fd_posix.h"

namespace olvex {

class HeldFolder {
 public:
  explicit HeldFolder(UniqueFd fd) : fd_(std::move(fd)) {}
  // A handle that its caller holds open as long as this, and closes.
  struct Borrowed {};
  HeldFolder(Borrowed, int fd) : fd_(fd), borrowed_(true) {}
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder() {
    if (borrowed_) fd_.Release();
  }
  int get() const { return fd_.get(); }
  // Which folder it is, asked of the system once. Only the thread that
  // keeps the folders to flush asks it.
  bool Identity(FileIdentity& identity) const {
    if (!known_) {
      struct stat st;
      if (::fstat(fd_.get(), &st) != 0) return false;
      identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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
  // name, otherwise what `open` opens, kept from then on.
  SharedFolder Open(const std::filesystem::path& name, const std::function<int()>& open) {
    if (last_ != nullptr && name == name_) return last_;
    last_.reset();
    SharedFolder folder = HoldFolder(open());
    if (folder != nullptr) {
      name_ = name;
      last_ = folder;
    }
    return folder;
  }

 private:
  std::filesystem::path name_;
  SharedFolder last_;
};

}  // namespace olvex
