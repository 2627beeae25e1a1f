// The olvex command and the user's files: interrupts, files that change
// under a conversion, links, attributes, permissions, owners, repeats, and
// failures that say so.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/repeat.h"
#include "tests/support/sample_texts.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildSetup;
using testing::ReadBytes;
using testing::Repeat;
using testing::TempFolder;
using testing::WriteBytes;

constexpr std::string_view kBefore = testing::kNeedsChange;
constexpr std::string_view kAfter = testing::kNeedsChangeConverted;
// Plain numbers, neither of them root: kOtherUser is the one that runs olvex, kThirdUser owns a
// file it did not make. The id 1234 also stands as a literal in AccessAcl.
constexpr uid_t kOtherUser = 1234;
constexpr uid_t kThirdUser = 4321;

// Follows links, so it gives the mode of a link's target. The struct starts zeroed: when stat
// fails, the failure is recorded and the result is 0.
unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Olvex() runs the command to its end for tests that look at the result alone. Tests that act
// while it runs build a ChildProcess themselves and use WaitForLines or WritingNewFile to find the
// right moment.
class OlvexFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  // end_signal is 0 for a process that ended by itself; otherwise it is the signal that ended it.
  struct Run {
    int exit_code;
    int end_signal;
    std::string err;
  };
  Run Olvex(const std::vector<std::string>& arguments, ChildSetup setup = {}) {
    ChildProcess child(OLVEX_EXE, arguments, folder_.path().string(), setup);
    child.Wait();
    return {child.exit_code(), child.end_signal(), child.err()};
  }
  // `name` may contain a folder, as in "closed/mine.txt", which the test has to create first. The
  // defaults give a writable file that needs conversion.
  fs::path Lay(const std::string& name, std::string_view bytes = kBefore, unsigned mode = 0644) {
    // A new file each time: one written over in place keeps the mark of an
    // earlier run, which leaves it alone then.
    fs::remove(folder_ / name);
    return folder_.Write(name, bytes, static_cast<fs::perms>(mode));
  }
  // Whether process `pid` holds a new file open in the folder, named or not.
  bool WritingNewFile(pid_t pid) const {
    // The process may end or close a descriptor during the look. With an error code, a listing
    // that cannot be opened counts as empty and a link that cannot be read gives an empty target,
    // which matches nothing below.
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const std::string target = fs::read_symlink(fd.path(), error).string();
      // The links in /proc show resolved paths, hence canonical() for a temporary folder that is
      // itself reached through a link. An unnamed file shows there with "(deleted)" at its end, a
      // named temporary one with ".olvex-" in its name; the source, open for reading, matches
      // neither.
      if (target.starts_with(fs::canonical(folder_.path()).string()) &&
          (target.ends_with("(deleted)") || target.find(".olvex-") != std::string::npos)) {
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> Leftovers() const { return folder_.Leftovers(); }
  // Ties the text to the end of a line, not to its start, so callers can leave out the leading
  // "olvex: ".
  static bool Has(const std::string& err, const std::string& line) {
    return err.find(line + "\n") != std::string::npos;
  }

  TempFolder folder_;
};

TEST_F(OlvexFiles, AnInterruptStopsTheDropAndLeavesEachFileOldOrConverted) {
  // Enough files that the signal, sent after 50 lines, comes while many are still to be done; the
  // check against kFiles below fails if the drop was faster.
  constexpr int kFiles = 3000;
  std::vector<std::string> arguments = {"--yes", "--verbose"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteBytes(folder_ / name, kBefore);
    arguments.push_back(name);
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess child(OLVEX_EXE, arguments, folder_.path().string());
    // With --verbose an entry is told once it is done, so 50 lines mean that conversions have
    // taken place and that the signal handling is met in the middle of the work.
    ASSERT_TRUE(child.WaitForLines(50)) << child.err();
    child.Signal(signal);
    child.Wait();
    // The process must end by the signal itself, not by an exit status, so that a calling shell
    // can tell an interrupt from a failure. It still has its message to write and its temporary
    // files to clear before that.
    EXPECT_EQ(child.end_signal(), signal) << "exit " << child.exit_code() << ": " << child.err();
    EXPECT_NE(child.err().find("olvex: interrupted after "), std::string::npos);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    int converted = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      const std::string bytes = ReadBytes(folder_ / name);
      // Old or converted are the two contents allowed; a partly written file fails the comparison
      // in the other branch. A converted file must also have been told, even when the signal came
      // right after it.
      if (bytes == kAfter) {
        ++converted;
        EXPECT_TRUE(Has(child.err(), name + ": converted")) << name;
        Lay(name);  // for the next signal
      } else {
        EXPECT_EQ(bytes, kBefore) << name;
      }
    }
    EXPECT_GT(converted, 0);
    // If all files were converted, the signal stopped nothing and the checks above prove little.
    EXPECT_LT(converted, kFiles) << "the drop ended before the signal came";
  }
}

TEST_F(OlvexFiles, AHangupIgnoredByTheCallerOrAClosedPipeDoesNotStopTheDrop) {
  constexpr int kFiles = 2000;
  std::vector<std::string> arguments = {"--yes", "--verbose"};
  // The names follow the two options, so file i is arguments[2 + i] in the loops below.
  for (int i = 0; i < kFiles; ++i) arguments.push_back("f" + std::to_string(i) + ".txt");
  const struct {
    const char* title;
    bool ignore_hangup;
    bool close_err;
  } cases[] = {{"nohup, then SIGHUP", true, false}, {"standard error closed", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Both cases use the same names, so the files are laid anew for each one.
    for (int i = 0; i < kFiles; ++i) Lay(arguments[2 + i]);
    // A signal that is ignored stays ignored across exec, which is how nohup works; the command
    // has to leave that setting as it finds it.
    ChildProcess child(OLVEX_EXE, arguments, folder_.path().string(),
                       {.ignore_hangup = c.ignore_hangup});
    // One line shows that the drop is under way, so the hangup or the closed pipe meets it at work
    // and not during its start.
    ASSERT_TRUE(child.WaitForLines(1)) << child.err();
    if (c.ignore_hangup) child.Signal(SIGHUP);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
    // verbose lines still to come would do that in the middle of the drop.
    if (c.close_err) child.CloseErr();
    child.Wait();
    EXPECT_EQ(child.end_signal(), 0);
    // Messages that reach nobody are no failure: the status is 0 and all files are converted.
    EXPECT_EQ(child.exit_code(), 0) << child.err();
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(ReadBytes(folder_ / arguments[2 + i]), kAfter) << arguments[2 + i];
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(OlvexFiles, AFileRewrittenDuringItsConversionKeepsWhatWasWritten) {
  // A line has 28 bytes, so 3 << 20 of them make 84 MiB. The conversion then takes long enough for
  // the loop below to catch it at work.
  const fs::path big = Lay("big.txt", Repeat("\tsome indented line of text\n", 3 << 20));
  ChildProcess child(OLVEX_EXE, {"--yes", "big.txt"}, folder_.path().string());
  // Once the replacement is being written (unnamed, so seen among the
  // program's open files), someone else rewrites the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Looks every 200 microseconds, for at most 20 seconds, so a command that writes no new file
  // fails the test instead of hanging it.
  while (!WritingNewFile(child.pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Looks once more, since the loop also ends at the deadline. The write that follows must fall
  // between the start of the replacement and the moment it takes the file's name.
  ASSERT_TRUE(WritingNewFile(child.pid())) << "no replacement was ever begun";
  WriteBytes(big, "NEW\n");
  child.Wait();
  EXPECT_EQ(child.exit_code(), 3) << child.err();
  // With a lease the writer's open is seen at once; without one (a user
  // that gets none), the file's status tells of the change.
  EXPECT_TRUE(Has(child.err(), "big.txt: is open for writing by another program") ||
              Has(child.err(), "big.txt: changed while being converted"))
      << child.err();
  // The replacement was made from the old content; putting it in place now would lose what the
  // other program wrote.
  EXPECT_EQ(ReadBytes(big), "NEW\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(OlvexFiles, EachCaseLeavesTheFilesAsTheyShouldBe) {
  // `lay` prepares the folder, olvex runs with `arguments` under `setup`, then `check` looks at
  // the files. The functions capture the fixture by reference and are called within this test.
  const struct {
    const char* title;
    std::function<void()> lay;
    std::vector<std::string> arguments;
    ChildSetup setup = {};
    int exit_code;
    std::vector<std::string> lines;  // each somewhere on standard error
    std::function<void()> check;
  } cases[] = {
      {.title = "a NAME.rw that is a link to a file outside is not followed",
       .lay =
           [&] {
             // Mode 0444 sends the result to doc.txt.rw, the very name that the link below takes.
             Lay("doc.txt", kBefore, 0444);
             fs::create_directory(folder_ / "outside");
             Lay("outside/victim.txt", "keep\n");
             fs::create_symlink("outside/victim.txt", folder_ / "doc.txt.rw");
           },
       .arguments = {"--yes", "doc.txt"},
       .exit_code = 3,
       .lines = {"doc.txt: doc.txt.rw is a link, which is never followed"},
       .check =
           [&] {
             EXPECT_EQ(ReadBytes(folder_ / "outside/victim.txt"), "keep\n");
             // The link itself must survive as well: it is neither written through nor replaced by
             // a file.
             EXPECT_TRUE(fs::is_symlink(folder_ / "doc.txt.rw"));
           }},
      {.title = "a NAME.rw is never more readable than its source",
       .lay = [&] { Lay("secret.txt", kBefore, 0400); },
       .arguments = {"--yes", "secret.txt"},
       .exit_code = 0,
       .lines = {},
       .check =
           [&] {
             EXPECT_EQ(ReadBytes(folder_ / "secret.txt.rw"), kAfter);
             // The source's 0400 with write permission for the owner added: 0400 | 0200 = 0600.
             // Group and others get nothing.
             EXPECT_EQ(ModeOf(folder_ / "secret.txt.rw"), 0600u);
           }},
      {.title = "four names of one file convert it once",
       .lay =
           [&] {
             Lay("a.txt");
             // A link and "./a.txt" lead to the same file under other names, so comparing the text
             // of the arguments would not be enough to find the repeats.
             fs::create_symlink("a.txt", folder_ / "l.txt");
           },
       .arguments = {"--yes", "-v", "a.txt", "a.txt", "l.txt", "./a.txt"},
       .exit_code = 0,
       .lines = {"a.txt: converted", "a.txt: skipped (same file as an earlier entry)",
                 "l.txt: skipped (same file as an earlier entry)",
                 "./a.txt: skipped (same file as an earlier entry)"},
       .check = [&] { EXPECT_EQ(ReadBytes(folder_ / "a.txt"), kAfter); }},
      {.title = "the NAME.rw a drop wrote is not converted again",
       .lay = [&] { Lay("r.txt", kBefore, 0444); },
       .arguments = {"--yes", "r.txt", "r.txt.rw"},
       .exit_code = 0,
       .lines = {},
       .check = [&] { EXPECT_EQ(ReadBytes(folder_ / "r.txt.rw"), kAfter); }},
      {.title = "other hard links are told to keep the old content",
       .lay =
           [&] {
             Lay("h.txt");
             // The converted text becomes a new file under the name h.txt, while h2.txt still
             // leads to the old one. That is why the user is told.
             fs::create_hard_link(folder_ / "h.txt", folder_ / "h2.txt");
           },
       .arguments = {"--yes", "h.txt"},
       .exit_code = 0,
       .lines = {"h.txt: other links keep the old content"},
       .check = [&] { EXPECT_EQ(ReadBytes(folder_ / "h2.txt"), kBefore); }},
      {.title = "a file size limit is a write failure",
       .lay = [&] { Lay("big.txt", Repeat("\tline of text\n", 20000)); },
       .arguments = {"--yes", "big.txt"},
       .setup = {.file_limit = 64 * 1024},
       .exit_code = 3,
       .lines = {"big.txt: cannot write: File too large"},
       .check =
           [&] { EXPECT_EQ(ReadBytes(folder_ / "big.txt"), Repeat("\tline of text\n", 20000)); }},
      {.title = "a summary that cannot be written is a failure",
       .lay = [&] { Lay("a.txt"); },
       .arguments = {"--yes", "a.txt"},
       .setup = {.out = "/dev/full"},
       .exit_code = 3,
       .lines = {"olvex: cannot write the summary to standard output"},
       .check = [&] { EXPECT_EQ(ReadBytes(folder_ / "a.txt"), kAfter); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The cases share one folder. Emptying it first keeps files of an earlier case, such as a link
    // or a .rw, from changing the outcome of the next.
    for (const auto& left : fs::directory_iterator(folder_.path())) fs::remove_all(left.path());
    c.lay();
    // The size limit is 65536 bytes, and its source of 20000 lines of 14 bytes has 280000, so the
    // write has to fail part of the way. Writes to /dev/full fail as on a full disk, which strikes
    // the summary after the file was converted.
    const Run r = Olvex(c.arguments, c.setup);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Looks for the listed lines and ignores others, so an empty list says nothing about standard
    // error.
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
    c.check();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// The access ACL as the kernel stores it: user::rw-, user:1234:rw-,
// group::r--, mask::rw-, other::---.
std::string AccessAcl() {
  // The struct is 2 + 2 + 4 bytes without padding, so its memory can be copied as it is on a
  // little-endian machine. The kernel wants the entries in this order, and a mask as soon as a
  // named user is present. The id is unused outside the entry for user 1234.
  const struct {
    std::uint16_t tag, perm;
    std::uint32_t id;
  } entries[] = {{0x01, 6, 0xFFFFFFFF},
                 {0x02, 6, 1234},
                 {0x04, 4, 0xFFFFFFFF},
                 {0x10, 6, 0xFFFFFFFF},
                 {0x20, 0, 0xFFFFFFFF}};
  // A header of 4 bytes, the version as a little-endian number, then five entries of 8 bytes: 44
  // bytes in all.
  std::string bytes(4, '\0');
  bytes[0] = 2;  // version
  for (const auto& e : entries) bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
  return bytes;
}

std::string Attribute(const fs::path& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  // Stands for any failure: an absent attribute, a missing file, or a value longer than the 256
  // bytes of the buffer.
  if (n < 0) return "(none)";
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// A default ACL of the folder, which a new file would inherit, gives nobody
// access that the file did not grant before, nor to its NAME.rw.
TEST_F(OlvexFiles, AFolderDefaultAclWidensNothing) {
  fs::create_directory(folder_ / "shared");
  // As the folder's default, this ACL would give user 1234 read and write access to new files in
  // it, the replacement and the .rw included.
  const std::string acl = AccessAcl();
  if (::setxattr((folder_ / "shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(),
                 0) != 0) {
    GTEST_SKIP() << "no default ACLs here: " << std::strerror(errno);
  }
  const fs::path file = folder_ / "shared/a.txt";
  const fs::path ro = folder_ / "shared/r.txt";
  WriteBytes(file, kBefore);
  WriteBytes(ro, kBefore);
  // The files were written after the default was set and so took it on. The ACL has to go before
  // the chmod: while it has a mask, the group bits of chmod set that mask and not the access of
  // the group.
  ASSERT_EQ(::removexattr(file.c_str(), "system.posix_acl_access"), 0);  // the one it inherited
  ASSERT_EQ(::removexattr(ro.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(ro.c_str(), 0440), 0);
  const Run r = Olvex({"--yes", "shared/a.txt", "shared/r.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBytes(file), kAfter);
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(Attribute(file, "system.posix_acl_access"), "(none)");
  // The source's 0440 with the owner's write bit added: 0440 | 0200 = 0640.
  EXPECT_EQ(ModeOf(folder_ / "shared/r.txt.rw"), 0640u);
  EXPECT_EQ(Attribute(folder_ / "shared/r.txt.rw", "system.posix_acl_access"), "(none)");
}

TEST_F(OlvexFiles, KeepsTheModeTheAclAndTheExtendedAttributes) {
  const fs::path y = Lay("y.txt", kBefore, 0640);
  const std::string acl = AccessAcl();
  if (::setxattr(y.c_str(), "user.tag", "x", 1, 0) != 0 ||
      ::setxattr(y.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
  }
  const unsigned mode = ModeOf(y);
  // The file was laid with 0640. The ACL's mask of rw- then shows in place of the group's bits,
  // which makes it 0660.
  ASSERT_EQ(mode, 0660u);  // the group bits show the mask
  const Run r = Olvex({"--yes", "y.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBytes(y), kAfter);
  EXPECT_EQ(ModeOf(y), mode);
  EXPECT_EQ(Attribute(y, "user.tag"), "x");
  // Compared byte for byte with what was set, so a lost entry or a changed mask would show.
  EXPECT_EQ(Attribute(y, "system.posix_acl_access"), acl);
}

// Tests that act as another user, which only root can set up.
class OlvexFilesAsAnotherUser : public OlvexFiles {
 protected:
  void SetUp() override {
    OlvexFiles::SetUp();
    // A skip in SetUp also keeps the test body from running, so the tests below can rely on being
    // root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run olvex as another user";
    // The other user must be able to enter the folder and create the replacement in it, next to
    // the file.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
  }
};

TEST_F(OlvexFilesAsAnotherUser, AFileOfSomeoneElseKeepsItsOwnerOrIsNotReplaced) {
  // Mode 0666 lets the other user write the file, so it is not taken as read-only and the owner is
  // the one obstacle.
  const fs::path file = Lay("theirs.txt", kBefore, 0666);
  ASSERT_EQ(::chown(file.c_str(), kThirdUser, kThirdUser), 0);

  // An ordinary user cannot give a file to someone else, so the replacement could not get its old
  // owner back. The entry fails before the file is touched.
  const Run refused = Olvex({"--yes", "theirs.txt"}, {.user = kOtherUser});
  EXPECT_EQ(refused.exit_code, 3) << refused.err;
  EXPECT_TRUE(Has(refused.err,
                  "theirs.txt: cannot keep its owner and group (--allow-chown accepts the "
                  "change): Operation not permitted"))
      << refused.err;
  EXPECT_EQ(ReadBytes(file), kBefore);

  // The refused run left the file as it was, so the same file serves again.
  const Run allowed = Olvex({"--yes", "--allow-chown", "theirs.txt"}, {.user = kOtherUser});
  EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
  EXPECT_EQ(ReadBytes(file), kAfter);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The accepted change: the new file belongs to the user who ran the command.
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(OlvexFilesAsAnotherUser, AFolderThatTakesNoNewFileFailsTheEntry) {
  fs::create_directory(folder_ / "closed");
  const fs::path file = Lay("closed/mine.txt", kBefore, 0644);
  ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown((folder_ / "closed").c_str(), kOtherUser, kOtherUser), 0);
  // The file is writable for its owner, who runs the command, so it would be converted in place;
  // the folder without a write bit is what prevents the new file.
  ASSERT_EQ(::chmod((folder_ / "closed").c_str(), 0555), 0);
  const Run r = Olvex({"--yes", "closed/mine.txt"}, {.user = kOtherUser});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "closed/mine.txt: its folder takes no new file: Permission denied"))
      << r.err;
  EXPECT_EQ(ReadBytes(file), kBefore);
}

TEST_F(OlvexFilesAsAnotherUser, AFullFileSystemFailsTheEntryAndKeepsTheFile) {
  const fs::path small = folder_ / "small";
  fs::create_directory(small);
  // 256k is 262144 bytes: the source of 200000 fits, but a replacement of twice that size cannot
  // fit beside it.
  if (::mount("olvex-test", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  const std::string content = Repeat("\t\t\tx\n", 40000);  // 200 KB, twice that converted
  WriteBytes(small / "full.txt", content);
  // The checks from here on are EXPECT, which do not leave the function, so a failure still
  // reaches the unmount at the end.
  const Run r = Olvex({"--yes", "small/full.txt"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "small/full.txt: cannot write: No space left on device")) << r.err;
  EXPECT_EQ(ReadBytes(small / "full.txt"), content);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  ::umount(small.c_str());
}

}  // namespace
}  // namespace olvex
