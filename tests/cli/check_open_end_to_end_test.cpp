// --check opens each entry as the drop does: beneath the walked folder with
// no link followed, never a FIFO or a device, and without touching the
// access time of a file that this user owns. Each through the built command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fifo_swap.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildSetup;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

constexpr std::string_view kNeedsChange = "if (x)\n\treturn;\n";
constexpr uid_t kOwner = 1234;  // a user without the privilege to read any file unnoticed

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Which(const std::string& program) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const fs::path path = fs::path(folder) / program;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return {};
}

class CheckOpen : public ::testing::Test {
 protected:
  struct Run {
    int exit_code;
    std::string out;
    std::string err;
  };
  Run Olvex(const std::vector<std::string>& arguments, ChildSetup setup = {}) {
    setup.out = "";
    ChildProcess child(OLVEX_EXE, arguments, folder_.path().string(), setup);
    child.Wait();
    return {child.exit_code(), child.out(), child.err()};
  }
  fs::path Lay(const std::string& name, std::string_view bytes = kNeedsChange) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, bytes);
    return path;
  }

  TempFolder folder_;
};

// The links that a walk meets are refused by the check in the drop's words,
// and what they lead to is not read.
TEST_F(CheckOpen, AWalkedLinkIsRefusedAsTheDropRefusesIt) {
  Lay("tree/a.txt");
  Lay("outside/far.txt");
  fs::create_symlink("../outside/far.txt", folder_ / "tree/to-far.txt");
  fs::create_symlink("../outside/gone.txt", folder_ / "tree/dangling.txt");
  fs::create_directory_symlink("../outside", folder_ / "tree/away");
  const std::string told =
      "olvex: tree/away: skipped (a link; a walk does not follow links)\n"
      "olvex: tree/dangling.txt: skipped (a link; a walk does not follow links)\n"
      "olvex: tree/to-far.txt: skipped (a link; a walk does not follow links)\n";

  const Run check = Olvex({"--check", "-v", "-r", "tree"});
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_EQ(check.out, "tree/a.txt\n");
  EXPECT_EQ(check.err, "olvex: tree/a.txt: would be converted\n" + told);

  const Run drop = Olvex({"-y", "-v", "-r", "tree"});
  EXPECT_EQ(drop.exit_code, 0) << drop.err;
  EXPECT_TRUE(Has(drop.err, "olvex: tree/a.txt: converted\n" + told)) << drop.err;
  EXPECT_EQ(ReadBytes(folder_ / "outside/far.txt"), kNeedsChange);
}

// A file reached by a name given and again by a walk, whichever way the
// walked folder was named, is one file, as for the drop.
TEST_F(CheckOpen, AFileNamedAndWalkedIsCountedOnce) {
  Lay("tree/a.txt");
  fs::create_symlink("tree/a.txt", folder_ / "link.txt");
  fs::create_directory_symlink("tree", folder_ / "also");
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string repeat;
  };
  const Case cases[] = {
      {{"--check", "-v", "link.txt", "-r", "tree"}, "link.txt\n", "tree/a.txt"},
      {{"--check", "-v", "-r", "./tree/", "link.txt"}, "./tree/a.txt\n", "link.txt"},
      {{"--check", "-v", "-r", "also", "tree/."}, "also/a.txt\n", "tree/./a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[3]);
    const Run r = Olvex(c.arguments);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(Has(r.err, "olvex: " + c.repeat + ": skipped (same file as an earlier entry)\n"))
        << r.err;
  }
}

// A folder of the walked tree swapped for a link after the walk listed it
// and before the check opens its files: the check does not follow it, as
// the drop would not. The swap is made by a stand-in for git, which the
// walk asks about the files' attributes once it has listed them all.
TEST_F(CheckOpen, AFolderSwappedForALinkAfterTheWalkIsNotFollowed) {
  const std::string git = Which("git");
  if (git.empty()) GTEST_SKIP() << "no git";
  ASSERT_EQ(std::system(("git init -q '" + (folder_ / "tree").string() + "'").c_str()), 0);
  Lay("tree/a.txt");
  Lay("tree/sub/b.txt");
  Lay("outside/b.txt");
  const fs::path stand_in = Lay("bin/git",
                                "#!/bin/sh\n"
                                "answer=$(mktemp) || exit 1\n"
                                "\"$REAL_GIT\" \"$@\" >\"$answer\"\n"
                                "status=$?\n"
                                "case \" $* \" in *' check-attr '*)\n"
                                "  if [ ! -L \"$SWAP\" ]; then\n"
                                "    mv \"$SWAP\" \"$SWAP.moved\" && ln -s \"$TARGET\" \"$SWAP\"\n"
                                "  fi ;;\n"
                                "esac\n"
                                "cat \"$answer\"; rm -f \"$answer\"; exit $status\n");
  ASSERT_EQ(::chmod(stand_in.c_str(), 0755), 0);
  const ChildSetup swapping{.environment = {"PATH=" + (folder_ / "bin").string() + ":/usr/bin:/bin",
                                            "REAL_GIT=" + git,
                                            "SWAP=" + (folder_ / "tree/sub").string(),
                                            "TARGET=" + (folder_ / "outside").string()}};
  const std::string refused =
      "olvex: tree/sub/b.txt: skipped (a link; a walk does not follow links)\n";

  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {{"--check", "-v", "-r", "tree"}, 1, "tree/a.txt\n"},
      {{"--diff", "-v", "-r", "tree"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    if (fs::is_symlink(folder_ / "tree/sub")) {  // as the run before left it
      fs::remove(folder_ / "tree/sub");
      fs::rename(folder_ / "tree/sub.moved", folder_ / "tree/sub");
    }
    const Run r = Olvex(c.arguments, swapping);
    ASSERT_TRUE(fs::is_symlink(folder_ / "tree/sub")) << "the stand-in for git swapped nothing";
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_FALSE(Has(r.out, "b.txt")) << r.out;
    EXPECT_TRUE(Has(r.err, refused)) << r.err;
  }
}

// With O_NOATIME a read leaves the access time alone, which the system
// grants to the file's owner: checked on a file system that notes every
// read (strictatime), where a plain read would show. A file of someone
// else is still read, as the system then refuses O_NOATIME.
TEST_F(CheckOpen, ACheckLeavesTheAccessTimeOfTheOwnersFilesAlone) {
  const fs::path mount = folder_ / "strict";
  fs::create_directory(mount);
  if (::geteuid() != 0 ||
      ::mount("olvex-test", mount.c_str(), "tmpfs", MS_STRICTATIME, "mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount};
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  const std::vector<std::string> owned = {"strict/mine.txt", "strict/tree/walked.txt"};
  for (const std::string& name : owned) {
    Lay(name);
    ASSERT_EQ(::chown((folder_ / name).c_str(), kOwner, kOwner), 0);
  }
  ASSERT_EQ(::chown((folder_ / "strict/tree").c_str(), kOwner, kOwner), 0);
  Lay("strict/theirs.txt");  // root's, readable by all
  const auto access_time = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat((folder_ / name).c_str(), &st), 0);
    return std::chrono::seconds(st.st_atim.tv_sec) + std::chrono::nanoseconds(st.st_atim.tv_nsec);
  };
  for (const std::string& name : {owned[0], owned[1], std::string("strict/theirs.txt")}) {
    const timespec old[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / name).c_str(), old, 0), 0);
  }
  const auto before = access_time(owned[0]);

  for (const char* mode : {"--check", "--diff"}) {
    SCOPED_TRACE(mode);
    const Run r = Olvex({mode, "strict/mine.txt", "strict/theirs.txt", "-r", "strict/tree"},
                        {.user = kOwner});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const std::string& name : {owned[0], std::string("strict/theirs.txt"), owned[1]}) {
      EXPECT_TRUE(Has(r.out, name)) << r.out;
    }
    for (const std::string& name : owned) EXPECT_EQ(access_time(name), before) << name;
  }
  // The file system does note a read, or the above would prove nothing.
  EXPECT_NE(access_time("strict/theirs.txt"), before);
}

// A FIFO that a writer waits on is told without being opened, in the
// drop's words: opening it, even without waiting, would let the writer in
// and end it by SIGPIPE once the check lets go.
TEST_F(CheckOpen, AFifoWithAWaitingWriterIsNotOpened) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  Lay("sub/a.txt");
  const std::vector<std::vector<std::string>> runs = {
      {"--check", "fifo"},
      {"--diff", "fifo"},
      {"--check", "-r", "sub", "--files-from", "list"},
      {"-y", "fifo"},
  };
  WriteBytes(folder_ / "list", "fifo\n");
  for (const auto& arguments : runs) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    std::atomic<bool> writer_in = false;
    std::jthread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
      writer_in = true;
      if (fd >= 0) ::close(fd);
    });
    const Run r = Olvex(arguments);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "olvex: fifo: not a regular file\n")) << r.err;
    // Time for a writer let in to run, before this test lets it in itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writer_in);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    writer.join();
    ::close(reader);
  }
}

// A walk's file is looked at through the open alone, its status asked only
// where a drop would write it: a write-protected one, however deep, goes to
// NAME.rw, in the check's words and in the diff's names alike.
TEST_F(CheckOpen, AWalkedFileIsToldWhereADropWouldWriteIt) {
  Lay("tree/a.txt");
  const fs::path locked = Lay("tree/deep/er/locked.txt");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  Lay("tree/deep/same.txt", "plain\r\n");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> out;  // each in it
    std::vector<std::string> err;
  };
  const Case cases[] = {
      {{"--check", "-v", "-r", "tree"},
       {"tree/a.txt\ntree/deep/er/locked.txt\n"},
       {"olvex: tree/a.txt: would be converted\n",
        "olvex: tree/deep/er/locked.txt: would be written to tree/deep/er/locked.txt.rw\n",
        "olvex: tree/deep/same.txt: skipped (nothing to change)\n"}},
      {{"--diff", "-r", "tree"},
       {"+++ tree/a.txt\n", "--- tree/deep/er/locked.txt\n+++ tree/deep/er/locked.txt.rw\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const Run r = Olvex(c.arguments);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const std::string& part : c.out) EXPECT_TRUE(Has(r.out, part)) << part << " in " << r.out;
    for (const std::string& part : c.err) EXPECT_TRUE(Has(r.err, part)) << part << " in " << r.err;
  }
  EXPECT_FALSE(fs::exists(locked.string() + ".rw"));
}

// Each worker holds the folder of the files it checks open from one file to
// the next in it: files of the same names in two folders are each read
// from their own.
TEST_F(CheckOpen, FilesOfTheSameNameInTwoFoldersAreEachReadFromTheirOwn) {
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::to_string(100 + i) + ".txt";
    Lay("tree/one/" + name);
    Lay("tree/one/two/" + name, "plain\r\n");
    Lay("tree/three/" + name);
    expected += "tree/one/" + name + "\n";
  }
  for (int i = 0; i < 40; ++i) expected += "tree/three/f" + std::to_string(100 + i) + ".txt\n";
  const Run r = Olvex({"--check", "-r", "tree"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// A FIFO that takes a walked file's place after the walk is never opened by
// the check, whose open does not look at the name before: its waiting writer
// is not let in. A modest loop; OLVEX_FIFO_SWAP_RUNS=400 runs the long one
// by hand.
TEST_F(CheckOpen, AFifoSwappedInAfterTheWalkIsNotOpened) {
  const fs::path file = Lay("store/file.c");
  for (int i = 0; i < 50; ++i) Lay("tree/f" + std::to_string(i) + ".c");
  testing::FifoSwap swap(file, folder_ / "store/fifo", folder_ / "tree/a.c");
  ASSERT_TRUE(swap.made());
  for (int run = 0; run < testing::FifoSwap::Runs() && swap.let_in() == 0; ++run) {
    for (const char* mode : {"--check", "--diff"}) {
      const Run r = Olvex({mode, "-r", "tree"});
      ASSERT_NE(r.exit_code, 0) << r.err;
    }
  }
  swap.Stop();
  EXPECT_EQ(swap.let_in(), 0) << "a FIFO swapped in was opened";
}

// -v tells the history folders that a walk does not enter, as it tells
// what else it leaves alone; the drop's walk and the check's alike.
TEST_F(CheckOpen, VerboseTellsTheHistoryFoldersAWalkDoesNotEnter) {
  Lay("tree/a.txt");
  Lay("tree/sub/.git/config");  // below the root: no work tree for git
  Lay("tree/sub/.hg/store");
  Lay("tree/sub/.svn/entries");
  Lay("tree/sub/b.txt");
  const std::string told =
      "olvex: tree/sub/.git: left alone (version-control history)\n"
      "olvex: tree/sub/.hg: left alone (version-control history)\n"
      "olvex: tree/sub/.svn: left alone (version-control history)\n";
  for (const char* mode : {"--check", "-y"}) {
    SCOPED_TRACE(mode);
    const Run r = Olvex({mode, "-v", "-r", "tree"});
    EXPECT_TRUE(Has(r.err, told)) << r.err;
    const Run quiet = Olvex({mode, "-r", "tree"});
    EXPECT_FALSE(Has(quiet.err, "history")) << quiet.err;
  }
  EXPECT_EQ(ReadBytes(folder_ / "tree/sub/.git/config"), kNeedsChange);
}

}  // namespace
}  // namespace olvex
