// Which folder a handle holds, told apart from one made later in its place.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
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
    identity = StampFrom(st).identity;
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

}  // namespace olvex
