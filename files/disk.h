// The calls that read the user's files, change them on the disk or decide
// whether a new content survives a crash: every open and read of a file to
// convert, every flush, every naming, every put in place and every removal,
// and everything the new file is given of the old one besides its bytes
// goes through one Disk, so that a test can record their order and make
// any of them fail. Each call carries the name it acts on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "files/conversion_mark.h"
#include "files/file_identity.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "files/lease_watch_posix.h"
#include "files/temp_name_posix.h"
#endif

namespace olvex {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// What Place did with a finished temporary file.
struct Placement {
  bool placed = false;  // the target holds the new content
  // Not placed, and the target lost its old content half-way: the temporary
  // file holds the only copy of the new one and must not be removed.
  bool keep_temp = false;
  // Placed, but what was moved aside as the old copy is not by identity the
  // file that was to be replaced (Windows): kept under this name, not removed.
  std::filesystem::path kept_old{};
};

class Disk {
 public:
  virtual ~Disk() = default;

  // Reads `file`, named `name`, until `size` bytes or its end; -1 with
  // errno set on a read error.
  virtual std::ptrdiff_t Read(NativeHandle file, const std::filesystem::path& name, char* buffer,
                              std::size_t size) = 0;

  // Writes all of `data` to `file`, which is to become `name`; false with
  // errno set when it could not, `written` telling how much it did.
  virtual bool Write(NativeHandle file, const std::filesystem::path& name, const char* data,
                     std::size_t size, std::size_t& written) = 0;
  // The content of `file`, which is to become `name`, and what is needed
  // to find it again, is on the disk.
  virtual bool FlushFile(NativeHandle file, const std::filesystem::path& name) = 0;

  // Marks the open `file`, which is to become `name`, as written by
  // `version` (see files/conversion_mark.h). 0, or the system's reason:
  // ENOTSUP where the file system keeps no such mark.
  virtual int SetConversionMark(NativeHandle file, const std::filesystem::path& name,
                                const char* version) = 0;
  // Whether the open `file`, named `name`, carries the mark.
  virtual MarkLook LookForConversionMark(NativeHandle file, const std::filesystem::path& name) = 0;
#ifdef _WIN32
  // The file `path` open for reading, shared with other readers and
  // writers; INVALID_HANDLE_VALUE with the system's last error set.
  virtual NativeHandle OpenForReading(const std::filesystem::path& path) = 0;
  // Puts `temp` in place of `target` (which may not exist) and tells
  // whether `temp` must be kept: a replace can stop half-way.
  virtual Placement Place(const std::filesystem::path& temp,
                          const std::filesystem::path& target) = 0;
  // Place, where the file now at `target` is to be `replaced`: the old copy
  // that a replace leaves is removed only when it is that file.
  virtual Placement PlaceReplacing(const std::filesystem::path& temp,
                                   const std::filesystem::path& target,
                                   const FileIdentity& replaced) {
    (void)replaced;
    return Place(temp, target);
  }
  // The renames done in `folder` are on the disk.
  virtual bool FlushFolder(const std::filesystem::path& folder) = 0;
#else
  // Reads `file`, named `name`, from `offset` until `size` bytes or its end,
  // without moving its position, so that several threads may read it at
  // once; -1 with errno set on a read error.
  virtual std::ptrdiff_t ReadAt(NativeHandle file, const std::filesystem::path& name, char* buffer,
                                std::size_t size, std::uint64_t offset) = 0;

  // The file to be read. -1 with errno set when a call fails.

  // A look at `path` that follows its links and opens nothing for reading
  // (O_PATH), so that a FIFO or a device is known without being opened.
  virtual NativeHandle Look(const std::filesystem::path& path) = 0;
  // The folder named `folder` ("" for the working folder), held open.
  virtual NativeHandle OpenFolder(const std::filesystem::path& folder) = 0;
  // The folder `relative` beneath the open folder `root`, which is to be
  // `name`: no link followed at any step and no step out of `root` (ELOOP
  // or EXDEV where one would be needed).
  virtual NativeHandle OpenFolderBeneath(NativeHandle root, const std::filesystem::path& relative,
                                         const std::filesystem::path& name) = 0;
  // `name`, looked up in `folder` with no link followed, open for reading
  // once a handle that reads nothing shows it a regular file, so that a
  // FIFO or a device swapped in is never opened: ENXIO for such a file,
  // ELOOP for a link. Its access time is kept where this user may ask so.
  virtual NativeHandle OpenForReading(NativeHandle folder, const std::filesystem::path& name) = 0;
  // OpenForReading, also telling the status that the handle which reads
  // nothing found, which the file opened has: the same inode, asked before
  // it was opened, so that a change since shows as a change. Where `look`
  // is given, that handle stays open there (-1 where there is none), as a
  // hold on the file that opens nothing.
  virtual NativeHandle OpenForReadingWithStatus(NativeHandle folder,
                                                const std::filesystem::path& name,
                                                struct stat& status, NativeHandle* look) {
    if (look != nullptr) *look = -1;
    const NativeHandle fd = OpenForReading(folder, name);
    if (fd >= 0 && !StatusOf(fd, name, status)) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }

  // The status of the open `file`, named `name`: a file to read, or a
  // folder held. False with errno set.
  virtual bool StatusOf(NativeHandle file, const std::filesystem::path& name,
                        struct stat& status) = 0;
  // The status of what `path` leads to now, its links followed ("" for the
  // working folder): which file a name stands for. False with errno set.
  virtual bool StatusAt(const std::filesystem::path& path, struct stat& status) = 0;
  // The status of `path` itself, no link followed at its last step: a link
  // is told as one. False with errno set.
  virtual bool LinkStatusAt(const std::filesystem::path& path, struct stat& status) = 0;

  // Each call below acts on names in the folder held open as `folder`; the
  // names are full paths, whose last part is looked up in that folder.
  // False with errno set on a failure.

  // A new file, open for writing and private to its owner, in `folder`:
  // without a name (to become `target`), or named `name`, which must not
  // exist yet. -1 with errno set when it cannot be made.
  virtual NativeHandle CreateUnnamed(NativeHandle folder, const std::filesystem::path& target) = 0;
  virtual NativeHandle CreateNamed(NativeHandle folder, const std::filesystem::path& name) = 0;
  // Gives the unnamed `file` the name `name`; fails when the name is taken.
  virtual bool Link(NativeHandle file, NativeHandle folder, const std::filesystem::path& name) = 0;
  // Swaps what the two names lead to, in one step.
  virtual bool Exchange(NativeHandle folder, const std::filesystem::path& temp,
                        const std::filesystem::path& target) = 0;
  // Puts `temp` in place of `target` in one step (`target` may not exist).
  virtual bool Rename(NativeHandle folder, const std::filesystem::path& temp,
                      const std::filesystem::path& target) = 0;
  // Gives `temp` the name `target`, which must not exist: never over a
  // file of that name, which fails with EEXIST.
  virtual bool RenameNew(NativeHandle folder, const std::filesystem::path& temp,
                         const std::filesystem::path& target) = 0;
  virtual bool Remove(NativeHandle folder, const std::filesystem::path& name) = 0;
  // The status of `name` in `folder`, no link followed: a link is told as
  // one.
  virtual bool StatusIn(NativeHandle folder, const std::filesystem::path& name,
                        struct stat& status) = 0;
  // Whether this user may write `name` in `folder` as the system decides
  // it: its mode, its access list, a mount made read-only.
  virtual bool MayWrite(NativeHandle folder, const std::filesystem::path& name) {
    return ::faccessat(folder, name.filename().c_str(), W_OK, AT_EACCESS) == 0;
  }
  // The names given in `folder`, named `name`, are on the disk.
  virtual bool FlushFolder(NativeHandle folder, const std::filesystem::path& name) = 0;

  // Closes the new `file`, which is to become `name`, once complete: a
  // file system that writes on close (NFS) tells a failed write here. The
  // handle is closed either way; false with errno set.
  virtual bool CloseNew(NativeHandle file, const std::filesystem::path& name) = 0;
  // Starts writing bytes [from, to) of `file`, which is to become `name`,
  // to the disk, without waiting for them: a hint, which FlushFile or
  // WritesSucceeded still checks. False with errno set.
  virtual bool FlushRange(NativeHandle file, const std::filesystem::path& name, std::uint64_t from,
                          std::uint64_t to) = 0;
  // Reads `file`, named `name`, from its first byte again.
  virtual bool Rewind(NativeHandle file, const std::filesystem::path& name) = 0;
  // Whether the read lease that leases() took on `file`, named `name`, is
  // still held: false once another program's open broke it, or where the
  // system cannot tell.
  virtual bool LeaseHeld(NativeHandle file, const std::filesystem::path& name) = 0;

  // What the new file keeps of the one it replaces, each call on the open
  // `file` named `name` (the file read, or the new file that is to become
  // it); false, or -1, with errno set.

  // The inode flags of `file` (how the file system keeps it: chattr's).
  virtual bool InodeFlags(NativeHandle file, const std::filesystem::path& name, int& flags) = 0;
  virtual bool SetInodeFlags(NativeHandle file, const std::filesystem::path& name, int flags) = 0;
  // Gives `file` this owner and group; -1 keeps either as it is.
  virtual bool SetOwner(NativeHandle file, const std::filesystem::path& name, uid_t owner,
                        gid_t group) = 0;
  // Gives `file` these permission bits.
  virtual bool SetMode(NativeHandle file, const std::filesystem::path& name, mode_t mode) = 0;
  // The names of the extended attributes of `file`, each ending in NUL, in
  // `list` of `size` bytes: the length of the list, or only that where
  // `size` is 0; ERANGE where it does not fit.
  virtual std::ptrdiff_t ListAttributes(NativeHandle file, const std::filesystem::path& name,
                                        char* list, std::size_t size) = 0;
  // The value of `attribute` of `file` in `value` of `size` bytes, as
  // ListAttributes tells a list; ENODATA where it has none.
  virtual std::ptrdiff_t GetAttribute(NativeHandle file, const std::filesystem::path& name,
                                      const char* attribute, char* value, std::size_t size) = 0;
  virtual bool SetAttribute(NativeHandle file, const std::filesystem::path& name,
                            const char* attribute, const char* value, std::size_t size) = 0;
  virtual bool RemoveAttribute(NativeHandle file, const std::filesystem::path& name,
                               const char* attribute) = 0;
#endif

  // Whether finished files on the file system of `file` may wait for one
  // FlushFileSystem instead of a FlushFile each: only where that flush is
  // known to write every file's data and metadata and the disk's cache.
  virtual bool SharesFlush(NativeHandle file) = 0;
  // Flushes the whole file system that holds `file`; false when it did not,
  // or when much else is waiting to be written there.
  virtual bool FlushFileSystem(NativeHandle file) = 0;
  // After FlushFileSystem: whether every write of `file`, which is to
  // become `name`, reached the disk.
  virtual bool WritesSucceeded(NativeHandle file, const std::filesystem::path& name) = 0;
  // Whether one FlushFileSystem serves both files.
  virtual bool SameFileSystem(NativeHandle a, NativeHandle b) = 0;

#ifndef _WIN32
  // The hidden names of the new files made through this disk, one
  // generator for everything a run makes, on whichever thread.
  TempNames& temp_names() { return temp_names_; }
  // The read leases on the files read through this disk, and what hears
  // their breaks: one for everything a run reads, on whichever thread.
  LeaseWatch& leases() { return leases_; }

 private:
  TempNames temp_names_;
  LeaseWatch leases_;
#endif
};

// The system's own calls.
class SystemDisk final : public Disk {
 public:
  std::ptrdiff_t Read(NativeHandle file, const std::filesystem::path& name, char* buffer,
                      std::size_t size) override;
  bool Write(NativeHandle file, const std::filesystem::path& name, const char* data,
             std::size_t size, std::size_t& written) override;
  bool FlushFile(NativeHandle file, const std::filesystem::path& name) override;
  int SetConversionMark(NativeHandle file, const std::filesystem::path& name,
                        const char* version) override;
  MarkLook LookForConversionMark(NativeHandle file, const std::filesystem::path& name) override;
#ifdef _WIN32
  NativeHandle OpenForReading(const std::filesystem::path& path) override;
  Placement Place(const std::filesystem::path& temp, const std::filesystem::path& target) override;
  Placement PlaceReplacing(const std::filesystem::path& temp, const std::filesystem::path& target,
                           const FileIdentity& replaced) override;
  bool FlushFolder(const std::filesystem::path& folder) override;
#else
  std::ptrdiff_t ReadAt(NativeHandle file, const std::filesystem::path& name, char* buffer,
                        std::size_t size, std::uint64_t offset) override;
  NativeHandle Look(const std::filesystem::path& path) override;
  NativeHandle OpenFolder(const std::filesystem::path& folder) override;
  NativeHandle OpenFolderBeneath(NativeHandle root, const std::filesystem::path& relative,
                                 const std::filesystem::path& name) override;
  NativeHandle OpenForReading(NativeHandle folder, const std::filesystem::path& name) override;
  NativeHandle OpenForReadingWithStatus(NativeHandle folder, const std::filesystem::path& name,
                                        struct stat& status, NativeHandle* look) override;
  bool StatusOf(NativeHandle file, const std::filesystem::path& name, struct stat& status) override;
  bool StatusAt(const std::filesystem::path& path, struct stat& status) override;
  bool LinkStatusAt(const std::filesystem::path& path, struct stat& status) override;
  NativeHandle CreateUnnamed(NativeHandle folder, const std::filesystem::path& target) override;
  NativeHandle CreateNamed(NativeHandle folder, const std::filesystem::path& name) override;
  bool Link(NativeHandle file, NativeHandle folder, const std::filesystem::path& name) override;
  bool Exchange(NativeHandle folder, const std::filesystem::path& temp,
                const std::filesystem::path& target) override;
  bool Rename(NativeHandle folder, const std::filesystem::path& temp,
              const std::filesystem::path& target) override;
  bool RenameNew(NativeHandle folder, const std::filesystem::path& temp,
                 const std::filesystem::path& target) override;
  bool Remove(NativeHandle folder, const std::filesystem::path& name) override;
  bool StatusIn(NativeHandle folder, const std::filesystem::path& name,
                struct stat& status) override;
  bool FlushFolder(NativeHandle folder, const std::filesystem::path& name) override;
  bool CloseNew(NativeHandle file, const std::filesystem::path& name) override;
  bool FlushRange(NativeHandle file, const std::filesystem::path& name, std::uint64_t from,
                  std::uint64_t to) override;
  bool Rewind(NativeHandle file, const std::filesystem::path& name) override;
  bool LeaseHeld(NativeHandle file, const std::filesystem::path& name) override;
  bool InodeFlags(NativeHandle file, const std::filesystem::path& name, int& flags) override;
  bool SetInodeFlags(NativeHandle file, const std::filesystem::path& name, int flags) override;
  bool SetOwner(NativeHandle file, const std::filesystem::path& name, uid_t owner,
                gid_t group) override;
  bool SetMode(NativeHandle file, const std::filesystem::path& name, mode_t mode) override;
  std::ptrdiff_t ListAttributes(NativeHandle file, const std::filesystem::path& name, char* list,
                                std::size_t size) override;
  std::ptrdiff_t GetAttribute(NativeHandle file, const std::filesystem::path& name,
                              const char* attribute, char* value, std::size_t size) override;
  bool SetAttribute(NativeHandle file, const std::filesystem::path& name, const char* attribute,
                    const char* value, std::size_t size) override;
  bool RemoveAttribute(NativeHandle file, const std::filesystem::path& name,
                       const char* attribute) override;
#endif
  bool SharesFlush(NativeHandle file) override;
  bool FlushFileSystem(NativeHandle file) override;
  bool WritesSucceeded(NativeHandle file, const std::filesystem::path& name) override;
  bool SameFileSystem(NativeHandle a, NativeHandle b) override;
};

}  // namespace olvex
