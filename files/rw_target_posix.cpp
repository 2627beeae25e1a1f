/*
 * Judges whether an existing entry may be replaced and whether it carries the conversion mark. The
 * status comes first, so links, folders and other non-regular files are refused before any open;
 * write permission comes next, and the content is looked at last.
 */
#include "files/rw_target_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_stamp_posix.h"
#include "files/unique_fd_posix.h"

namespace olvex {

namespace {

RwTarget Refused(Fate fate, int error) {
  return {.may_write = false, .refusal = fate, .error = error, .exists = true};
}

}  // namespace

bool MayReplace(Disk& disk, int folder, const std::filesystem::path& name, unsigned mode) {
  // Mode 0444 shares no bit with 0222 and stops here; 0464 goes on to the disk's own check.
  if ((mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  return disk.MayWrite(folder, name);
}

RwTarget LookAtRwTarget(Disk& disk, int folder, const std::filesystem::path& name) {
  struct stat st;
  if (!disk.StatusIn(folder, name, st)) {
    // A free name gives the defaults: may_write true, exists false.
    if (errno == ENOENT) return {};
    return {.may_write = false, .refusal = Fate::kCannotWrite, .error = errno};
  }
  if (S_ISLNK(st.st_mode)) return Refused(Fate::kRwIsLink, 0);
  if (S_ISDIR(st.st_mode)) return Refused(Fate::kCannotWrite, EISDIR);
  if (!S_ISREG(st.st_mode)) return Refused(Fate::kNotRegularFile, 0);
  if (!MayReplace(disk, folder, name, st.st_mode)) {
    return Refused(Fate::kTargetWriteProtected, errno);  // a read-only mount is not a mode
  }
  RwTarget target{.exists = true, .stamp = StampFrom(st)};
  // A NAME.rw that cannot be read is taken as unmarked.
  struct stat opened;
  const UniqueFd file(disk.OpenForReadingWithStatus(folder, name, opened, nullptr));
  // The name may have come to lead to another file since the status was taken, and its mark would
  // say nothing about the one stamped above.
  if (!file.valid() || StampFrom(opened).identity != target.stamp.identity) return target;
  switch (disk.LookForConversionMark(file.get(), name)) {
    case MarkLook::kUnmarked:
      break;
    case MarkLook::kMarked:
      target.marked = true;
      break;
    case MarkLook::kUnreadable:
      // Maybe one an earlier run wrote and the user has edited since.
      return Refused(Fate::kCannotWrite, errno);
  }
  return target;
}

}  // namespace olvex
