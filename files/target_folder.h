// A folder that took new files in a drop and is to be flushed before the
// summary: on POSIX the folder held open, so that the flush reaches the
// folder the files went to even if its name now leads elsewhere.
#pragma once

#include <cerrno>
#include <filesystem>
#include <utility>

#include "files/disk.h"
#ifndef _WIN32
#include "files/held_folder_posix.h"
#endif

namespace olvex {

class TargetFolder {
 public:
#ifdef _WIN32
  explicit TargetFolder(std::filesystem::path path) : path_(std::move(path)) {}
  bool valid() const { return true; }
  bool SameAs(const TargetFolder& other, Disk&) const { return path_ == other.path_; }
  bool Flush(Disk& disk) const { return disk.FlushFolder(path_); }
#else
  // Shares `folder` with the files that took it.
  TargetFolder(SharedFolder folder, std::filesystem::path path)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  bool valid() const { return folder_ != nullptr; }
  // The same handle, or another of the same folder, asked once each.
  bool SameAs(const TargetFolder& other, Disk& disk) const {
    if (folder_ == other.folder_) return true;
    FileIdentity mine, theirs;
    return folder_ != nullptr && other.folder_ != nullptr && folder_->Identity(disk, path_, mine) &&
           other.folder_->Identity(disk, other.path_, theirs) && mine == theirs;
  }
  bool Flush(Disk& disk) const {
    if (folder_ == nullptr) {
      errno = EBADF;
      return false;
    }
    return disk.FlushFolder(folder_->get(), path_);
  }
#endif
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
#ifndef _WIN32
  SharedFolder folder_;
#endif
};

}  // namespace olvex
