// The look at an old NAME.rw: its mark is read wherever the file can be
// opened, so that a NAME.rw the user worked in is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "files/conversion_mark.h"
#include "files/rw_target_posix.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBytes;

// Without /proc (a container or chroot that mounts none) a file cannot be
// reopened through its handle; it is opened by its name then, and its mark
// still keeps the user's edits.
TEST(RwTarget, AMarkedNameRwIsSeenMarkedWhereThereIsNoProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc";
  TempFolder folder;
  const fs::path rw = folder.path() / "a.txt.rw";
  WriteBytes(rw, "the user's edit\n");
  if (::setxattr(rw.c_str(), kConversionMark, "test 1", 6, 0) != 0) {
    GTEST_SKIP() << "no user attributes here";
  }
  // In a child with a mount namespace of its own, which drops /proc.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0) {
      ::_exit(2);
    }
    if (::access("/proc/self", F_OK) == 0) ::_exit(2);
    const int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    SystemDisk disk;
    const RwTarget target = LookAtRwTarget(disk, dir, rw);
    ::_exit(target.exists && target.may_write && target.marked ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot hide /proc here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the marked NAME.rw was taken as unmarked";
}

// A NAME.rw that may not be written is told with the system's reason: no
// write bit, or what the system said when asked (a read-only mount).
TEST(RwTarget, AWriteProtectedNameRwIsToldWithTheSystemsReason) {
  TempFolder folder;
  const fs::path rw = folder.path() / "a.txt.rw";
  WriteBytes(rw, "old\n");
  const int dir = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  testing::RecordingDisk disk;
  disk.base = folder.path();
  disk.record_status = true;
  disk.failing_with = {{"may write a.txt.rw", EROFS}};
  RwTarget target = LookAtRwTarget(disk, dir, rw);
  EXPECT_FALSE(target.may_write);
  EXPECT_EQ(target.refusal, Fate::kTargetWriteProtected);
  EXPECT_EQ(target.error, EROFS);

  ASSERT_EQ(::chmod(rw.c_str(), 0444), 0);
  disk.failing_with.clear();
  target = LookAtRwTarget(disk, dir, rw);
  EXPECT_EQ(target.refusal, Fate::kTargetWriteProtected);
  EXPECT_EQ(target.error, EACCES);
  ::close(dir);
}

}  // namespace
}  // namespace olvex
