// A dropped file opened for reading: links are followed by the system's own
// open of the name given, and only regular files are taken. A file that a
// walk found is opened beneath the walked folder with no link followed. On
// POSIX the file is then known by its folder's handle and its name in it.
// Every open and read goes through a Disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/outcome.h"
#ifndef _WIN32
#include "files/held_folder_posix.h"
#endif

namespace olvex {

class InputFile {
 public:
  // Opened and read through the system's own calls, or through `disk`.
  InputFile() : disk_(system_disk_) {}
  explicit InputFile(Disk& disk) : disk_(disk) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // False for a file that cannot be opened or is not a regular file:
  // failure() tells which, error() the system's reason. A file that is not
  // regular is never opened for reading. `beneath`, when not empty, is the
  // walked folder that `path` was found in: a link met on the way from it
  // is Fate::kLink, and nothing outside it is reached.
  bool Open(const std::filesystem::path& path, const std::filesystem::path& beneath = {});
  // Reads until `size` bytes or the end of the file; -1 on a read error,
  // and (Changed) once it has read more than the file held when opened.
  // A file whose size was 0 is empty here, whatever a read would give.
  std::ptrdiff_t Read(char* buffer, std::size_t size);
  // Starts reading from the first byte again.
  bool Rewind();
#ifndef _WIN32
  // Reads from `offset` until `size` bytes, or as far as the file was long
  // when opened; -1 with errno set on a read error. Nothing else changes, so
  // several threads may read at once.
  std::ptrdiff_t ReadAt(char* buffer, std::size_t size, std::uint64_t offset) const;
  // Whether the file is now longer than when it was opened.
  bool GrewSinceOpened() const;
#endif
  void Close();

  // What the file looked like when it was opened.
  const FileStamp& stamp() const { return stamp_; }
  // The file that was opened, named without links: the one to replace.
  const std::filesystem::path& real_path() const { return real_path_; }
  // Permission bits, owner and group (POSIX).
  unsigned mode() const { return mode_; }
  unsigned owner() const { return owner_; }
  unsigned group() const { return group_; }
  NativeHandle handle() const { return handle_; }
#ifndef _WIN32
  // Keeps others from writing the file unnoticed until it is closed: a
  // program that opens it for writing breaks the lease, which the disk's
  // lease watch lets go of at once, so that the program waits no longer.
  // False (OpenForWriting) when another program has it open for writing;
  // true without a lease where the system gives none to this user.
  bool TakeLease();
  // A program opened the file for writing since TakeLease, as the system
  // tells now: the last word before the file is replaced.
  bool LeaseBroken();
  // The same, as far as the lease watch has heard, with no system call:
  // for the looks between pieces and at files that wait. A break is
  // heard a moment after the system knows it.
  bool LeaseBreakHeard();
  bool leased() const { return leased_; }
  bool lease_broken() const { return lease_broken_; }
  // The folder of the file read, held open, and the file's name in it.
  NativeHandle folder() const { return folder_ != nullptr ? folder_->get() : -1; }
  const SharedFolder& shared_folder() const { return folder_; }
  const std::string& leaf() const { return leaf_; }
  // The folder of the name given and the name in it: the same as the
  // above unless the name is a link. NAME.rw goes beside the name given.
  NativeHandle name_folder() const {
    return name_folder_ != nullptr ? name_folder_->get() : folder();
  }
  const SharedFolder& shared_name_folder() const {
    return name_folder_ != nullptr ? name_folder_ : folder_;
  }
  const std::string& name_leaf() const { return name_leaf_; }
  // Whether the name given was a link that the open followed.
  bool followed_link() const { return name_folder_ != nullptr || name_leaf_ != leaf_; }
  // Before Open: the folders that the entries before opened, of which this
  // file takes the one it needs, as the folder named by the user or as the
  // walked folder; null to open its own. Used by one thread at a time.
  void UseFolders(FolderCache* folders) { folders_ = folders; }
  // Before Open: the handle that reads nothing, through which the file is
  // opened, is kept for TakeLook, as a hold on the file read.
  void KeepLook() { keep_look_ = true; }
  // That handle, given to the caller, who closes it; -1 where none is kept.
  int TakeLook() { return std::exchange(look_, -1); }
  // Before Open, for a file found by a walk: `folder` is the walked folder,
  // held open by the caller as long as this file is open, so that many
  // files found beneath it do not open it by its name each, nor those right
  // in it a folder of their own.
  void LookBeneath(NativeHandle folder) { beneath_folder_ = folder; }
  // Before Open, for a file found by a walk: the walked folder is to be
  // `listed`, the one that the walk listed. Where its name, opened again,
  // leads to another folder or to none, the file is Changed: the tree
  // named is no longer there. A zero identity trusts the name.
  // `born_ns`, where not zero, is when that folder was made: one made
  // since under the same device and inode is not it either.
  void ExpectBeneath(const FileIdentity& listed, std::int64_t born_ns = 0) {
    listed_ = listed;
    listed_born_ns_ = born_ns;
  }
#endif
  Fate failure() const { return failure_; }
  int error() const { return error_; }

 private:
  // Records what failed and closes the file; always false.
  bool Fail(Fate failure, int error) {
    failure_ = failure;
    error_ = error;
    Close();
    return false;
  }

  SystemDisk system_disk_;
  Disk& disk_;
  NativeHandle handle_{};
  bool open_ = false;
#ifndef _WIN32
  bool OpenFolders(const std::filesystem::path& path, const std::filesystem::path& beneath);
  // Named by the user, through a link: the file behind it and its folder.
  // `st` learns the status of the file opened.
  bool FollowLink(const std::filesystem::path& path, struct stat& st);
  // The folder `name`, from folders_ where it holds it (with
  // `as_named_now`, only while the name still leads to it).
  SharedFolder OpenFolder(const std::filesystem::path& name, bool as_named_now = false);
  SharedFolder OpenWalkedFolder(const std::filesystem::path& name);
  SharedFolder folder_;
  SharedFolder name_folder_;  // only when it differs from folder_
  FolderCache* folders_ = nullptr;
  int beneath_folder_ = -1;  // not owned
  FileIdentity listed_{};
  std::int64_t listed_born_ns_ = 0;
  bool born_later_ = false;  // the walked folder opened by its name was made since
  bool keep_look_ = false;
  int look_ = -1;  // the handle kept by KeepLook
  std::string leaf_;
  std::string name_leaf_;
  // Marks the lease let go of, once broken.
  void LetGoOfLease();
  bool leased_ = false;
  bool lease_broken_ = false;
  std::atomic<bool> lease_heard_ = false;  // set by the lease watch's thread
  std::uint64_t position_ = 0;             // bytes read since the open or the rewind
#endif
  FileStamp stamp_;
  std::filesystem::path real_path_;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  Fate failure_ = Fate::kCannotOpen;
  int error_ = 0;
};

// False when `path` names no file (links followed), or it cannot be read.
// Asked through `disk` on POSIX; the Windows disk has no such look yet.
bool StampOf(Disk& disk, const std::filesystem::path& path, FileStamp& stamp);

}  // namespace olvex
