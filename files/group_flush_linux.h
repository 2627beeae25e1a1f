// One flush of a Linux file system for many finished files, and where it
// can be trusted to serve them.
#pragma once

namespace olvex::linux_flush {

// ext4 (which also serves ext2 and ext3), XFS and btrfs: their syncfs
// writes every dirty file with its metadata, commits the journal or log and
// flushes the disk's cache. FAT, FUSE and network shares do not promise it.
bool SharesFlush(int fd);

// Whether the whole system has so much else still to write that one fsync
// per file is quicker than a syncfs, which would wait for all of it.
bool MuchElseUnwritten();

// syncfs of the file system of `fd`. Since Linux 5.8 it also reports the
// write errors met on the file system.
bool FlushFileSystem(int fd);

// After a syncfs: waits for any write of this file still under way and
// reports an error met since it was opened, without flushing the disk again.
bool WritesSucceeded(int fd);

}  // namespace olvex::linux_flush
