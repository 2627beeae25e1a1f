// A folder that took new files in a drop and is to be flushed before the
// summary: on POSIX the folder held open, so that the flush reaches the
// folder the files went to even if its name now leads elsewhere.
#pragma once

#include <filesystem>
#include <utility>

#include "files/disk.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include "files/unique_fd_posix.h"
#endif

namespace olvex {

class TargetFolder {
 public:
#ifdef _WIN32
  explicit TargetFolder(std::filesystem::path path) : path_(std::move(path)) {}
  bool valid() const { return true; }
  bool SameAs(const TargetFolder& other) const { return path_ == other.path_; }
  bool Flush(Disk& disk) const { return disk.FlushFolder(path_); }
#else
  // Holds a copy of `handle`.
  TargetFolder(NativeHandle handle, std::filesystem::path path)
      : path_(std::move(path)), handle_(::fcntl(handle, F_DUPFD_CLOEXEC, 3)) {
    struct stat st;
    if (handle_.valid() && ::fstat(handle_.get(), &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }
  bool valid() const { return handle_.valid(); }
  bool SameAs(const TargetFolder& other) const {
    return device_ == other.device_ && inode_ == other.inode_;
  }
  bool Flush(Disk& disk) const { return disk.FlushFolder(handle_.get(), path_); }
#endif
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
#ifndef _WIN32
  UniqueFd handle_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
#endif
};

}  // namespace olvex
