#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/file_attributes_posix.h"
#include "files/file_stamp_posix.h"
#include "files/input_file.h"
#include "files/replacement_file.h"
#include "files/rw_target_posix.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// Written at a time to the disk: each start of a write-back costs the
// writing thread a request to the disk, too many for small writes.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{1} << 20;

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool Refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// An exchange that this file system or kernel does not offer.
bool NoExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// A call that only keeps metadata, refused by a file system that has none
// of it (FAT through FUSE): the file gets what the file system can keep.
bool NotKeptHere(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY; }

// The inode flags that say how the file is to be kept (chattr d A S s u C
// c), copied from the file read, `from`, to its new file `to` while that is
// still empty, as C must be. The flags that would keep the conversion from
// replacing the file (i, a) are not among them: such a file is refused
// before. Kept where the file system can, and silently not elsewhere.
void CopyInodeFlags(Disk& disk, int from, const fs::path& from_name, int to,
                    const fs::path& to_name) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_IOC_SETFLAGS)
  constexpr int kKept = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_SECRM_FL | FS_UNRM_FL |
                        FS_NOCOW_FL | FS_COMPR_FL;
  int flags = 0;
  if (!disk.InodeFlags(from, from_name, flags) || (flags & kKept) == 0) return;
  int now = 0;
  if (!disk.InodeFlags(to, to_name, now)) return;
  const int wanted = (now & ~kKept) | (flags & kKept);
  // Where the file system takes only some of them, each is tried alone.
  if (wanted != now && !disk.SetInodeFlags(to, to_name, wanted)) {
    for (unsigned bit = 1; bit != 0 && bit <= unsigned{kKept}; bit <<= 1) {
      if ((unsigned(flags & kKept) & bit) == 0) continue;
      const int one = now | static_cast<int>(bit);
      if (disk.SetInodeFlags(to, to_name, one)) now = one;
    }
  }
#else
  (void)disk, (void)from, (void)from_name, (void)to, (void)to_name;
#endif
}

// What `name` in `folder` now is, no link followed.
bool StampAt(Disk& disk, int folder, const fs::path& name, FileStamp& stamp) {
  struct stat st;
  if (!disk.StatusIn(folder, name, st)) return false;
  stamp = StampFrom(st);
  return true;
}

}  // namespace

void ReplacementFile::RemoveTemp() {
  if (temp_.empty()) return;
  if (!disk_.Remove(folder_fd(), temp_) && errno != ENOENT) left_ = temp_;
  temp_.clear();
}

void ReplacementFile::Discard() {
  if (open_) ::close(handle_);
  open_ = false;
  RemoveTemp();
  source_.reset();
}

bool ReplacementFile::Begin(const InputFile& source, const fs::path& dropped_name, bool read_only) {
  in_place_ = !read_only;
  source_path_ = dropped_name;
  source_stamp_ = source.stamp();
  name_followed_ = source.followed_link();
  source_leaf_ = source.name_leaf();
  // The source's folder, shared with it and with the entries around it.
  folder_ = in_place_ ? source.shared_folder() : source.shared_name_folder();
  if (folder_ == nullptr) return Fail(Fate::kCannotWrite, EBADF);
  const int folder = folder_->get();
  const std::string leaf = in_place_ ? source.leaf() : source.name_leaf() + ".rw";
  target_ = in_place_ ? source.real_path() : OutputName(dropped_name, true);
  const fs::path named = target_.parent_path() / leaf;  // looked up in `folder`
  if (in_place_) {
    // Whether the name still leads to the file read is asked just before
    // the new content is put in place, and again of what the exchange took
    // out: here only whether this user may replace it.
    if (!MayReplace(disk_, folder, named, source.mode())) {
      const int refusal = errno;
      // A name removed, or saved over, since the open is a change.
      FileStamp now;
      if (!StampAt(disk_, folder, named, now)) return Fail(Fate::kChanged, errno);
      if (!SameContent(now, source_stamp_)) return Fail(Fate::kChanged, 0);
      return Fail(Fate::kTargetWriteProtected, refusal);
    }
    target_existed_ = true;
    old_target_ = source_stamp_;
  } else if (const RwTarget rw = LookAtRwTarget(disk_, folder, named); !rw.may_write) {
    return Fail(rw.refusal, rw.error);
  } else if (rw.marked && options_.leave_marked) {
    // Written by an earlier run, and the user may have worked in it since.
    return Fail(Fate::kMarkedBefore, 0);
  } else if (rw.exists) {
    target_existed_ = true;
    old_target_ = rw.stamp;
  }

  // Unnamed until it is complete, so that nothing, not even kill -9, can
  // leave a partial file behind. Private to its owner until Finish gives it
  // the permissions it is to have.
  int fd = disk_.CreateUnnamed(folder, target_);
  if (fd >= 0) {
    handle_ = fd;
    open_ = true;
    unnamed_ = true;
    if (in_place_) CopyInodeFlags(disk_, source.handle(), source.real_path(), fd, target_);
    return true;
  }
  if (Refused(errno)) return Fail(Fate::kFolderTakesNoFile, errno);
  // A file system without unnamed files: a hidden name beside the target.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp = target_.parent_path() / disk_.temp_names().Next(leaf);
    fd = disk_.CreateNamed(folder, temp);
    if (fd >= 0) {
      handle_ = fd;
      temp_ = temp;
      open_ = true;
      if (in_place_) CopyInodeFlags(disk_, source.handle(), source.real_path(), fd, target_);
      return true;
    }
    if (errno == EEXIST) continue;
    if (Refused(errno)) return Fail(Fate::kFolderTakesNoFile, errno);
    return Fail(Fate::kCannotWrite, errno);
  }
  return Fail(Fate::kCannotWrite, EEXIST);
}

bool ReplacementFile::Write(const char* data, std::size_t size) {
  if (!open_) return false;
  if (size == 0) return true;
  std::size_t done = 0;
  const bool whole = disk_.Write(handle_, target_, data, size, done);
  written_ += done;
  if (!whole) return Fail(Fate::kCannotWrite, errno);
  if (written_ - write_back_from_ >= kWriteBackStep) {
    // Started now, so that the disk works while the rest of the file is
    // converted; the flush before the put in place checks it all.
    disk_.FlushRange(handle_, target_, write_back_from_, written_);
    write_back_from_ = written_;
  }
  return true;
}

bool ReplacementFile::Finish(const InputFile& source) {
  if (!open_) return false;
  const int fd = handle_;
  struct stat st;
  if (!disk_.StatusOf(fd, target_, st)) return Fail(Fate::kCannotWrite, errno);
  const auto source_mode = static_cast<mode_t>(source.mode());
  mode_t mode = 0;
  if (in_place_) {
    // Owner first: a change of owner clears set-user-ID and set-group-ID.
    // A file system without owners (FAT through FUSE) refuses even a chown
    // to the owner that the file has already: none is asked then.
    const bool same = st.st_uid == source.owner() && st.st_gid == source.group();
    if (!same && !disk_.SetOwner(fd, target_, source.owner(), source.group())) {
      const int error = errno;
      if (!options_.allow_owner_change) return Fail(Fate::kOwnerNotKept, error);
      [[maybe_unused]] const bool ignored =
          disk_.SetOwner(fd, target_, static_cast<uid_t>(-1), source.group());
    }
    if (const int error =
            CopyExtendedAttributes(disk_, source.handle(), source.real_path(), fd, target_);
        error != 0) {
      return Fail(Fate::kAttributesNotKept, error);
    }
    mode = source_mode;
  } else {
    if (const int error = DropInheritedAcl(disk_, fd, target_); error != 0) {
      return Fail(Fate::kAttributesNotKept, error);
    }
    // Never more readable than the file it was made from; its owner may
    // write it. Its group is the source's where this user may give it;
    // otherwise its group (this user's, or the folder's) may do no more
    // than the source lets anyone outside its group do.
    mode = (source_mode & 0777) | 0200;
    if (st.st_gid != source.group() &&
        !disk_.SetOwner(fd, target_, static_cast<uid_t>(-1), source.group())) {
      mode = (source_mode & 0707) | 0200 | ((source_mode & 07) << 3);
    }
  }
  // On the new file before it takes the old one's place: a file that is in
  // place converted always carries the mark where it can be kept.
  // One that cannot be set leaves the file converted, unmarked, and says why.
  if (options_.mark != nullptr) unmarked_ = disk_.SetConversionMark(fd, target_, options_.mark);
  // Last: with an access ACL the group bits are its mask, which the mode of
  // the file read already shows. A file system without modes keeps none.
  if (!disk_.SetMode(fd, target_, mode) && !NotKeptHere(errno)) {
    return Fail(Fate::kCannotWrite, errno);
  }
  identity_ = IdentityFrom(st);
  return true;
}

// Someone else's change since the file was read wins over the conversion;
// so does a link that now leads elsewhere than to the file replaced.
bool ReplacementFile::SourceAsRead() const {
  FileStamp now;
  if (name_followed_) {
    if (!StampOf(disk_, source_path_, now) || now != source_stamp_) return false;
  } else if (!StampAt(disk_, folder_fd(), source_path_.parent_path() / source_leaf_, now) ||
             now != source_stamp_) {
    return false;
  }
  if (!target_existed_) return true;
  // In place under the name read: the look above was at the target.
  if (in_place_ && !name_followed_) return true;
  return StampAt(disk_, folder_fd(), target_, now) && now == old_target_;
}

// The unnamed file gets a hidden name beside its target, to be exchanged
// with it.
bool ReplacementFile::NameTemp() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp =
        target_.parent_path() / disk_.temp_names().Next(target_.filename().string());
    if (disk_.Link(handle_, folder_fd(), temp)) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// After an exchange that found another file under the target's name than
// the one read (someone saved meanwhile): theirs goes back, ours is removed.
bool ReplacementFile::SwapBack() {
  failure_ = Fate::kChanged;
  error_ = 0;
  if (!disk_.Exchange(folder_fd(), temp_, target_)) {
    // Ours stays under the target's name; theirs is kept under the
    // temporary one and told.
    error_ = errno;
    left_ = temp_;
    left_save_of_ = target_;
    temp_.clear();
    return false;
  }
  if (FileStamp back; StampAt(disk_, folder_fd(), temp_, back) && back.identity == identity_) {
    RemoveTemp();
  } else {
    // Yet another file came in between: it is not ours to remove.
    left_ = temp_;
    left_save_of_ = target_;
    temp_.clear();
  }
  return false;
}

bool ReplacementFile::PutInPlace() {
  const int folder = folder_fd();
  if (!target_existed_) {
    // A new NAME.rw: named at once, and never over a file that appeared
    // meanwhile.
    if (unnamed_) {
      if (disk_.Link(handle_, folder, target_)) return true;
      const int error = errno;
      return Fail(error == EEXIST  ? Fate::kChanged
                  : Refused(error) ? Fate::kCannotPlace
                                   : Fate::kCannotWrite,
                  error);
    }
  } else if (unnamed_ && !NameTemp()) {
    const int error = errno;
    return Fail(Refused(error) ? Fate::kFolderTakesNoFile : Fate::kCannotWrite, error);
  }
  if (!disk_.CloseNew(std::exchange(handle_, -1), target_)) {
    open_ = false;
    return Fail(Fate::kCannotWrite, errno);
  }
  open_ = false;

  if (target_existed_) {
    if (disk_.Exchange(folder, temp_, target_)) {
      // The file that the exchange took out must be the one read, untouched:
      // otherwise someone saved in between, and their save is put back.
      FileStamp out;
      if (!StampAt(disk_, folder, temp_, out) || !SameContent(out, old_target_) ||
          (source_ != nullptr && source_->LeaseBroken())) {
        return SwapBack();
      }
      RemoveTemp();  // the old content; a name left is told
      return true;
    }
    if (!NoExchange(errno)) {
      const int error = errno;
      return Fail(error == ENOENT ? Fate::kChanged
                  : NoRoom(error) ? Fate::kCannotWrite
                                  : Fate::kCannotPlace,
                  error);
    }
    // No exchange here: the check above is the last word.
  }
  if (!target_existed_) {
    // A new NAME.rw under its hidden name: never over a file that someone
    // made under that name meanwhile, which is theirs.
    if (!disk_.RenameNew(folder, temp_, target_)) {
      const int error = errno;
      return Fail(error == EEXIST ? Fate::kChanged
                  : NoRoom(error) ? Fate::kCannotWrite
                                  : Fate::kCannotPlace,
                  error);
    }
    // Named by a second link, the hidden name may still be there.
    if (FileStamp still; StampAt(disk_, folder, temp_, still)) {
      RemoveTemp();
    } else {
      temp_.clear();
    }
    return true;
  }
  if (!disk_.Rename(folder, temp_, target_)) {
    const int error = errno;
    return Fail(NoRoom(error) ? Fate::kCannotWrite : Fate::kCannotPlace, error);
  }
  temp_.clear();
  return true;
}

bool ReplacementFile::Commit() {
  if (!open_) return false;
  // The whole new content is on the disk before it gets a name: after a
  // crash the file holds either its old or its new bytes.
  if (!(flushed_ ? disk_.WritesSucceeded(handle_, target_) : disk_.FlushFile(handle_, target_))) {
    return Fail(Fate::kCannotWrite, errno);
  }
  if (!SourceUntouched()) return false;
  if (!SourceAsRead()) return Fail(Fate::kChanged, 0);
  const bool placed = PutInPlace();
  source_.reset();  // the lease goes with it, at once
  return placed;
}

}  // namespace olvex
