#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "files/conversion_mark.h"
#include "files/file_attributes_posix.h"
#include "files/input_file.h"
#include "files/replacement_file.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

std::string TempName(const fs::path& target) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::string suffix(8, '0');
  for (char& c : suffix) c = kDigits[random() % 36];
  // Short enough for any folder; dot-prefixed so it stays out of listings.
  std::string name = "." + target.filename().string();
  if (name.size() > 200) name.resize(200);
  return name + ".olvex-" + suffix;
}

// A rename would replace a file that this user may not write: refuse it. A
// file without any write bit counts as write-protected even for root.
bool MayReplace(const fs::path& path, const struct stat& st) {
  return (st.st_mode & 0222) != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Starts writing what has been written so far to the disk, without waiting,
// so that the disk works while the rest of the file is converted.
void StartWriteBack(int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

void ReplacementFile::Discard() {
  if (!open_) return;
  ::close(handle_);
  ::unlink(temp_.c_str());
  open_ = false;
}

bool ReplacementFile::Begin(const InputFile& source, const fs::path& dropped_name, bool read_only) {
  in_place_ = !read_only;
  source_path_ = dropped_name;
  source_stamp_ = source.stamp();
  struct stat st;
  if (in_place_) {
    target_ = source.real_path();
    if (::stat(target_.c_str(), &st) != 0) return Fail(Fate::Changed, errno);
    if (!MayReplace(target_, st)) return Fail(Fate::TargetWriteProtected, EACCES);
  } else {
    target_ = OutputName(dropped_name, true);
    if (::lstat(target_.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return Fail(Fate::RwIsLink, 0);
      if (S_ISDIR(st.st_mode)) return Fail(Fate::CannotWrite, EISDIR);
      if (!S_ISREG(st.st_mode)) return Fail(Fate::NotRegularFile, 0);
      if (!MayReplace(target_, st)) return Fail(Fate::TargetWriteProtected, EACCES);
    } else if (errno != ENOENT) {
      return Fail(Fate::CannotWrite, errno);
    }
  }

  fs::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  // Private to its owner until Finish gives it the permissions it is to have.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp = folder / TempName(target_);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      handle_ = fd;
      temp_ = temp;
      open_ = true;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      return Fail(Fate::FolderTakesNoFile, errno);
    }
    return Fail(Fate::CannotWrite, errno);
  }
  return Fail(Fate::CannotWrite, EEXIST);
}

bool ReplacementFile::Write(const char* data, std::size_t size) {
  if (!open_) return false;
  if (size == 0) return true;
  while (size > 0) {
    const ssize_t n = ::write(handle_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Fate::CannotWrite, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::size_t>(n);
  }
  StartWriteBack(handle_);
  return true;
}

bool ReplacementFile::Finish(const InputFile& source) {
  if (!open_) return false;
  const int fd = handle_;
  mode_t mode = 0;
  if (in_place_) {
    // Owner first: a change of owner clears set-user-ID and set-group-ID.
    if (::fchown(fd, source.owner(), source.group()) != 0) {
      const int error = errno;
      if (!options_.allow_owner_change) return Fail(Fate::OwnerNotKept, error);
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), source.group());
    }
    if (const int error = CopyExtendedAttributes(source.handle(), fd); error != 0) {
      return Fail(Fate::AttributesNotKept, error);
    }
    mode = static_cast<mode_t>(source.mode());
  } else {
    if (const int error = DropInheritedAcl(fd); error != 0) {
      return Fail(Fate::AttributesNotKept, error);
    }
    // Never more readable than the file it was made from; its owner may write it.
    mode = static_cast<mode_t>((source.mode() & 0777) | 0200);
  }
  // On the new file before it takes the old one's place: a file that is in
  // place converted always carries the mark where it can be kept.
  if (options_.mark != nullptr) unmarked_ = PutConversionMark(fd, options_.mark);
  // Last: with an access ACL the group bits are its mask, which the mode of
  // the file read already shows.
  if (::fchmod(fd, mode) != 0) return Fail(Fate::CannotWrite, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(Fate::CannotWrite, errno);
  identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool ReplacementFile::Commit() {
  if (!open_) return false;
  // The whole new content is on the disk before the rename makes it the
  // file's: after a crash the file holds either its old or its new bytes.
  if (!(flushed_ ? disk_.WritesSucceeded(handle_) : disk_.FlushFile(handle_))) {
    return Fail(Fate::CannotWrite, errno);
  }
  // Someone else's change since the file was read wins over the conversion;
  // so does a link that now leads elsewhere than to the file replaced.
  if (FileStamp now; !StampOf(source_path_, now) || now != source_stamp_) {
    return Fail(Fate::Changed, 0);
  }
  if (FileStamp replaced; in_place_ && target_ != source_path_ &&
                          (!StampOf(target_, replaced) || replaced != source_stamp_)) {
    return Fail(Fate::Changed, 0);
  }
  const int fd = handle_;
  open_ = false;
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    failure_ = Fate::CannotWrite;
    error_ = error;
    return false;
  }
  if (!disk_.Rename(temp_, target_)) {
    const int error = errno;
    ::unlink(temp_.c_str());
    failure_ = NoRoom(error) ? Fate::CannotWrite : Fate::CannotPlace;
    error_ = error;
    return false;
  }
  return true;
}

}  // namespace olvex
