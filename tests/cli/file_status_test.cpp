#include "platform/posix/file_status.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include "platform/posix/posix_drop_platform.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

constexpr unsigned kRo = kAttributeReadOnly;
constexpr unsigned kDir = kAttributeDirectory;

class PosixFileStatus : public ::testing::Test {
 protected:
  std::filesystem::path File(const char* name, mode_t mode) {
    const auto path = folder_ / name;
    WriteBytes(path, "x\n");
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  std::filesystem::path Folder(const char* name, mode_t mode) {
    const auto path = folder_ / name;
    std::filesystem::create_directory(path);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  static std::optional<unsigned> Status(const std::filesystem::path& path) {
    FileStatus status;
    status.attributes = 0xEE;  // must be overwritten, not merged
    if (!QueryPosixFileStatus(path, status)) return std::nullopt;
    return status.attributes;
  }
  TempFolder folder_;
};

// These hold for root too: a file without any write bit reads as read-only.
TEST_F(PosixFileStatus, ReadsFolderAndReadOnlyBits) {
  struct Case {
    const char* name;
    bool folder;
    mode_t mode;
    unsigned attributes;
  };
  const Case cases[] = {
      {"plain", false, 0644, 0},     {"no-write-bit", false, 0444, kRo},
      {"nothing", false, 0000, kRo}, {"owner-writes", false, 0600, 0},
      {"folder", true, 0755, kDir},  {"ro-folder", true, 0555, kDir | kRo},
  };
  for (const Case& c : cases) {
    const auto path = c.folder ? Folder(c.name, c.mode) : File(c.name, c.mode);
    EXPECT_EQ(Status(path), c.attributes) << c.name;
  }
}

// Attributes of `path` as the user `uid` sees them, from a child process
// that gave up root; 0xFF when the status cannot be read.
int StatusAsUser(const std::filesystem::path& path, uid_t uid) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(0xFE);
    FileStatus status;
    ::_exit(QueryPosixFileStatus(path, status) ? static_cast<int>(status.attributes) : 0xFF);
  }
  int result = 0;
  if (child < 0 || ::waitpid(child, &result, 0) != child || !WIFEXITED(result)) return -1;
  return WEXITSTATUS(result);
}

TEST_F(PosixFileStatus, AFileThisUserMayNotWriteIsReadOnly) {
  if (::geteuid() != 0) {
    // Writable by group and others, not by its owner, who is this user.
    EXPECT_EQ(Status(File("others-write", 0466)), kRo);
    return;
  }
  // Root may write anything, so ask as an ordinary user: a file with a write
  // bit for its owner alone is read-only to everybody else.
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  EXPECT_EQ(StatusAsUser(File("owner-only", 0644), kNobody), static_cast<int>(kRo));
  EXPECT_EQ(StatusAsUser(File("all-write", 0666), kNobody), 0);
  EXPECT_EQ(StatusAsUser(Folder("root-folder", 0755), kNobody), static_cast<int>(kDir | kRo));
}

TEST_F(PosixFileStatus, FollowsSymbolicLinks) {
  const auto folder = Folder("target-folder", 0755);
  const auto file = File("target-file", 0444);
  std::filesystem::create_directory_symlink(folder, folder_ / "to-folder");
  std::filesystem::create_symlink(file, folder_ / "to-file");
  std::filesystem::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  EXPECT_EQ(Status(folder_ / "to-folder"), kDir);
  EXPECT_EQ(Status(folder_ / "to-file"), kRo);
  EXPECT_EQ(Status(folder_ / "dangling"), 0u);
}

// The stamp, from the same look, is of the file that the name leads to: a
// link's target; none where the name leads to no file, or where a walk does
// not follow the link.
TEST_F(PosixFileStatus, TheStampIsOfTheFileTheNameLeadsTo) {
  const auto file = File("target-file", 0644);
  std::filesystem::create_symlink(file, folder_ / "to-file");
  std::filesystem::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  struct stat target {};
  ASSERT_EQ(::stat(file.c_str(), &target), 0);
  const struct {
    const char* name;
    bool walked;
    bool stamped;
  } cases[] = {{"target-file", false, true}, {"target-file", true, true},
               {"to-file", false, true},     {"to-file", true, false},
               {"dangling", false, false},   {"dangling", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.walked ? ", walked" : ", named"));
    FileStatus status;
    status.stamped = true;  // must be cleared where there is no stamp
    bool link = false;
    const auto path = folder_ / c.name;
    ASSERT_TRUE(c.walked ? QueryWalkedFileStatus(path, status, link)
                         : QueryPosixFileStatus(path, status));
    ASSERT_EQ(status.stamped, c.stamped);
    if (!c.stamped) continue;
    EXPECT_EQ(status.stamp.volume, static_cast<std::uint64_t>(target.st_dev));
    EXPECT_EQ(status.stamp.file, static_cast<std::uint64_t>(target.st_ino));
    EXPECT_EQ(status.stamp.size, 2u);
    EXPECT_EQ(status.stamp.modified_ns,
              std::int64_t{target.st_mtim.tv_sec} * 1'000'000'000 + target.st_mtim.tv_nsec);
    EXPECT_EQ(status.stamp.changed_ns,
              std::int64_t{target.st_ctim.tv_sec} * 1'000'000'000 + target.st_ctim.tv_nsec);
    EXPECT_EQ(status.stamp.links, 1u);
  }
}

// At the turn of an entry that a worker prepared, the file untouched: the
// folder it is reached through was made read-only since (a read-only bind
// mount over it), which no stamp of the file shows. It is write-protected
// then, at that turn as at any other, so that it goes to NAME.rw.
TEST_F(PosixFileStatus, AtAPreparedEntrysTurnAFileUnderAMountMadeReadOnlySinceIsReadOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount needs root";
  const auto path = File("untouched.txt", 0644);
  const std::string folder = folder_.path().string();
  constexpr int kNoMount = 0xFD;
  const pid_t child = ::fork();
  if (child == 0) {
    // In a mount namespace of its own, so that nothing outside sees it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::_exit(kNoMount);
    }
    NameList names;
    names.push_back(path.native());
    std::istringstream in;
    std::ostringstream out, err;
    PosixDropPlatform platform(std::move(names), {.in = in, .out = out, .err = err},
                               {.assume_yes = true, .quiet = true, .codeset = {}});
    platform.DropEntry(0);
    // The status that the turn reads, prepared entry or not.
    FileStatus at_turn;
    const bool whole = platform.QueryStatus(path, at_turn);
    ::_exit(whole && (at_turn.attributes & kRo) != 0 ? 1 : 0);
  }
  int result = 0;
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, &result, 0), child);
  ASSERT_TRUE(WIFEXITED(result));
  if (WEXITSTATUS(result) == kNoMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(result), 1);
}

TEST_F(PosixFileStatus, MissingPathHasNoStatus) {
  EXPECT_EQ(Status(folder_ / "missing"), std::nullopt);
  EXPECT_EQ(Status(folder_ / "missing" / "deeper"), std::nullopt);
  EXPECT_EQ(Status(""), std::nullopt);
}

}  // namespace
}  // namespace olvex
