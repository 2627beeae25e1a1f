// What a file system says of what it does not keep: a call on the new file
// refused with such an error leaves the file converted without that, and
// the same call refused for any other reason fails the entry, which keeps
// its old bytes. Each call fails through the disk with the error a file
// system gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/convert_file.h"
#include "tests/files/inode_flags_posix.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;
using testing::WriteBytes;

constexpr std::string_view kBefore = "\tindented\n";
constexpr std::string_view kAfter = "\t\tindented\r\n";

bool HasAttribute(const fs::path& file, const char* name) {
  return ::getxattr(file.c_str(), name, nullptr, 0) >= 0;
}

// Gives `folder` a default access list that lets one more user read and
// write, or takes it away; false where the file system keeps none.
bool GiveDefaultAcl(const fs::path& folder, bool give) {
  if (!give) {
    ::removexattr(folder.c_str(), "system.posix_acl_default");
    return false;
  }
  // Version 2, then (tag, permissions, id) each: the owner, one more user,
  // the group, the mask and the others.
  const unsigned char acl[] = {2,    0, 0, 0,                          //
                               0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  //
                               0x02, 0, 6, 0, 0xe9, 0x03, 0,    0,     //
                               0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  //
                               0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  //
                               0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};
  return ::setxattr(folder.c_str(), "system.posix_acl_default", acl, sizeof acl, 0) == 0;
}

class NotKeptHere : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(folder_.path());
    disk_.base = base_;
    disk_.record_metadata = true;
    source_ = base_ / "a.txt";
  }
  // The source, with an attribute of the user's where the file system
  // keeps one; false where it does not.
  bool Lay(bool read_only) {
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    WriteBytes(source_, kBefore);
    const bool attribute = ::setxattr(source_.c_str(), "user.note", "kept", 4, 0) == 0;
    if (read_only) fs::permissions(source_, fs::perms(0444));
    return attribute;
  }

  TempFolder folder_;
  fs::path base_;
  fs::path source_;
  RecordingDisk disk_;
};

TEST_F(NotKeptHere, ACallRefusedAsNotKeptLeavesTheFileConvertedAndAnyOtherRefusalFailsIt) {
  struct Case {
    const char* call;  // the event that fails, every time it is made
    int error;
    bool read_only;
    std::optional<Fate> fate;  // none: converted
    // The folder has a default access list, which the new file inherits
    // and then drops, the source having none.
    bool folder_acl = false;
  };
  const Case cases[] = {
      // A file system without modes (FAT through FUSE) keeps none.
      {"mode a.txt", EOPNOTSUPP, false, std::nullopt},
      {"mode a.txt", ENOTTY, false, std::nullopt},
      {"mode a.txt", ENOSYS, false, std::nullopt},
      {"mode a.txt.rw", EOPNOTSUPP, true, std::nullopt},
      {"mode a.txt", EPERM, false, Fate::kCannotWrite},
      {"mode a.txt.rw", EROFS, true, Fate::kCannotWrite},
      // No attributes at all there: nothing to copy, nothing inherited.
      {"list attributes a.txt", ENOTSUP, false, std::nullopt},
      {"list attributes a.txt", ENOSYS, false, std::nullopt},
      {"list attributes a.txt", EACCES, false, Fate::kAttributesNotKept},
      // NAME.rw drops the access list its folder gave it, where it has one.
      {"remove attribute a.txt.rw system.posix_acl_access", ENODATA, true, std::nullopt},
      {"remove attribute a.txt.rw system.posix_acl_access", ENOTSUP, true, std::nullopt},
      {"remove attribute a.txt.rw system.posix_acl_access", ENOSYS, true, std::nullopt},
      {"remove attribute a.txt.rw system.posix_acl_access", EPERM, true, Fate::kAttributesNotKept},
      // Gone already (another program set the file's mode meanwhile).
      {"remove attribute a.txt system.posix_acl_access", ENODATA, false, std::nullopt, true},
      {"remove attribute a.txt system.posix_acl_access", EPERM, false, Fate::kAttributesNotKept,
       true},
      // The inode flags are kept where the file system can.
      {"inode flags a.txt", ENOTTY, false, std::nullopt},
      {"set inode flags a.txt", EOPNOTSUPP, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + ": " + std::strerror(c.error));
    // The source made before the folder's list: it has none of its own.
    GiveDefaultAcl(base_, false);
    Lay(c.read_only);
    if (c.folder_acl && !GiveDefaultAcl(base_, true)) continue;  // no access lists here
    // Flags to keep, or none is set.
    if (std::string_view(c.call).starts_with("set inode flags ") &&
        !testing::NoDumpFlag(source_, true)) {
      continue;
    }
    disk_.failing_with = {{c.call, c.error}};
    disk_.events.clear();
    const FileConversion got = ConvertFileWithDetail(source_, c.read_only, disk_, {});
    const fs::path target = c.read_only ? fs::path(source_) += ".rw" : source_;
    ASSERT_NE(std::find(disk_.events.begin(), disk_.events.end(), std::string(c.call) + " (fails)"),
              disk_.events.end())
        << "the call was not made";
    if (c.fate) {
      EXPECT_EQ(got.fate, *c.fate);
      EXPECT_EQ(got.error, c.error);
      EXPECT_EQ(ReadBytes(source_), kBefore);
      EXPECT_FALSE(fs::exists(fs::path(source_) += ".rw"));
    } else {
      EXPECT_EQ(got.fate, c.read_only ? Fate::kConvertedToRw : Fate::kConverted);
      EXPECT_EQ(ReadBytes(target), kAfter);
    }
    EXPECT_TRUE(folder_.Leftovers().empty());
  }
}

// An attribute removed between the list and its read is not the new
// file's either, and the file is converted; an attribute that cannot be
// read fails it.
TEST_F(NotKeptHere, AnAttributeGoneSinceItWasListedIsLeftOutAndOneThatCannotBeReadFailsTheFile) {
  if (!Lay(false)) GTEST_SKIP() << "no user attributes here";
  for (const int error : {ENODATA, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    Lay(false);
    disk_.failing_with = {{"get attribute a.txt user.note", error}};
    const FileConversion got = ConvertFileWithDetail(source_, 0, disk_, {});
    if (error == ENODATA) {
      EXPECT_EQ(got.fate, Fate::kConverted);
      EXPECT_EQ(ReadBytes(source_), kAfter);
      EXPECT_FALSE(HasAttribute(source_, "user.note"));
    } else {
      EXPECT_EQ(got.fate, Fate::kAttributesNotKept);
      EXPECT_EQ(got.error, EIO);
      EXPECT_EQ(ReadBytes(source_), kBefore);
      EXPECT_TRUE(HasAttribute(source_, "user.note"));
    }
    EXPECT_TRUE(folder_.Leftovers().empty());
  }
}

// A mark the file system does not keep leaves the file converted, unmarked,
// and says why.
TEST_F(NotKeptHere, AMarkNotKeptLeavesTheFileConvertedAndSaysWhy) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "NAME.rw" : "in place");
    Lay(read_only);
    disk_.failing_with = {{read_only ? "mark a.txt.rw" : "mark a.txt", ENOTSUP}};
    const FileConversion got =
        ConvertFileWithDetail(source_, read_only, disk_, {.mark = "test 1", .leave_marked = true});
    const fs::path target = read_only ? fs::path(source_) += ".rw" : source_;
    EXPECT_EQ(got.fate, read_only ? Fate::kConvertedToRw : Fate::kConverted);
    EXPECT_EQ(got.unmarked, ENOTSUP);
    EXPECT_EQ(ReadBytes(target), kAfter);
    EXPECT_FALSE(HasAttribute(target, "user.olvex"));
  }
}

// Where the owner cannot be given and the user allows the change, the new
// file still takes the source's group, which the user may give it.
TEST_F(NotKeptHere, AnOwnerNotGivenWithTheChangeAllowedStillGivesTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file another owner";
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "change allowed" : "change not allowed");
    Lay(false);
    ASSERT_EQ(::chown(source_.c_str(), 1234, 1234), 0);
    // The first chown, of owner and group, fails; the one of the group alone
    // may follow.
    disk_.failing_with.clear();
    disk_.events.clear();
    disk_.failing_at = {"owner a.txt", 1};
    const FileConversion got =
        ConvertFileWithDetail(source_, 0, disk_, {.allow_owner_change = allowed});
    struct stat st {};
    ASSERT_EQ(::stat(source_.c_str(), &st), 0);
    if (allowed) {
      EXPECT_EQ(got.fate, Fate::kConverted);
      EXPECT_EQ(ReadBytes(source_), kAfter);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_gid, 1234u);
    } else {
      EXPECT_EQ(got.fate, Fate::kOwnerNotKept);
      EXPECT_EQ(got.error, EIO);
      EXPECT_EQ(ReadBytes(source_), kBefore);
      EXPECT_EQ(st.st_uid, 1234u);
    }
    EXPECT_TRUE(folder_.Leftovers().empty());
  }
}

// The look at a lease at the file's turn tells it broken as soon as a
// writer asks for the file, before the watch hears of it.
TEST(LeaseLook, ALeaseIsToldBrokenTheMomentAWriterOpensTheFile) {
  TempFolder folder;
  const fs::path file = folder.path() / "a.txt";
  WriteBytes(file, kBefore);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The break is told to this process by SIGIO, which would end it.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGIO, &ignore, &before), 0);
  SystemDisk disk;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    ::close(fd);
    ::sigaction(SIGIO, &before, nullptr);
    GTEST_SKIP() << "no read lease here";
  }
  EXPECT_TRUE(disk.LeaseHeld(fd, file));
  // Without waiting for the break: refused, and the lease is breaking.
  const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  EXPECT_EQ(writer, -1);
  EXPECT_EQ(error, EWOULDBLOCK);
  EXPECT_FALSE(disk.LeaseHeld(fd, file));
  if (writer >= 0) ::close(writer);
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  ::sigaction(SIGIO, &before, nullptr);
}

}  // namespace
}  // namespace olvex
