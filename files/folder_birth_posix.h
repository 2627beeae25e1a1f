// Which folder a handle holds, told apart from one made later in its place.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdint>

#include "files/file_identity.h"
#include "files/file_stamp_posix.h"

namespace olvex {

// The device and inode of a folder removed can go at once to the next one
// made (ext4 hands out the inode just freed, btrfs a removed subvolume's
// device, and every subvolume is inode 256): its birth time, where the
// file system keeps one, tells the two apart. `born_ns` is zero where it
// does not. One call, in place of an fstat.
inline bool IdentifyFolder(int fd, FileIdentity& identity, std::int64_t& born_ns) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    identity = IdentityFrom(st);
    born_ns = 0;
    return true;
  }
  identity = {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
              static_cast<std::uint64_t>(sx.stx_ino)};
  born_ns = (sx.stx_mask & STATX_BTIME) != 0
                ? std::int64_t{sx.stx_btime.tv_sec} * 1'000'000'000 + sx.stx_btime.tv_nsec
                : 0;
  return true;
}

// Whether the file system of `fd` gives a folder one birth time for its
// life. An overlay does not: it tells the birth of the layer that holds the
// folder now, and a folder copied up when a file in it is written seems
// born anew, with the same device and inode.
inline bool KeepsBirthTimes(int fd) {
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) return false;
  switch (system.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether the folder open as `fd`, born at `born_ns`, whose device and
// inode are those of the one listed, born at `listed_born_ns`, was made
// since, once that one was removed. Zero for either birth: not known, and
// then not told apart. A call only where the births differ.
inline bool BornLater(int fd, std::int64_t born_ns, std::int64_t listed_born_ns) {
  return born_ns != 0 && listed_born_ns != 0 && born_ns != listed_born_ns && KeepsBirthTimes(fd);
}

// The same, with the birth asked of `fd`: one call, and a second only where
// the births differ.
inline bool BornSince(int fd, std::int64_t listed_born_ns) {
  FileIdentity identity;
  std::int64_t born_ns = 0;
  return listed_born_ns != 0 && IdentifyFolder(fd, identity, born_ns) &&
         BornLater(fd, born_ns, listed_born_ns);
}

}  // namespace olvex
