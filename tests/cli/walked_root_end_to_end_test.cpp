// `olvex -r t` with the question open, and meanwhile t renamed away and
// something else put under its name: once answered, the drop converts
// nothing outside the tree that it walked and listed, tells each of its
// files as changed, and fails the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/folder_birth_posix.h"
#include "files/unique_fd_posix.h"
#include "tests/support/child_process.h"
#include "tests/support/sample_texts.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr std::string_view kListed = testing::kNeedsChange;
constexpr char kOther[] = "\tnot in the tree walked\n";

const char* const kFiles[] = {"a.txt", "sub/v.txt"};

constexpr char kChanged[] = "changed while being converted";

struct Swap {
  const char* title;
  std::function<void(const fs::path& base)> swap;
  const char* other;  // the folder whose files the name leads to afterwards
  // What a run that asks each file's status by its name before opening it
  // (the drop, --diff) tells: a name that leads nowhere fails there.
  const char* told_after_status;
};

const Swap kSwaps[] = {
    {"a link to another folder",
     [](const fs::path& base) { fs::create_directory_symlink("elsewhere", base / "t"); },
     "elsewhere", kChanged},
    {"another folder holding files of the same names",
     [](const fs::path& base) { fs::rename(base / "elsewhere", base / "t"); }, "t", kChanged},
    {"nothing", [](const fs::path&) {}, "elsewhere",
     "cannot read its status: No such file or directory"},
};

bool Told(const std::string& err, const char* file, const char* what) {
  return err.find("olvex: t/" + std::string(file) + ": " + what + "\n") != std::string::npos;
}

TEST(WalkedRootEndToEnd, ARootSwappedWhileTheQuestionIsOpenLeadsNowhereOutsideTheTree) {
  testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  for (const Swap& swap : kSwaps) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(swap.title) + ", --jobs " + jobs);
      for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
      for (const char* file : kFiles) {
        fs::create_directories((base / "t" / file).parent_path());
        fs::create_directories((base / "elsewhere" / file).parent_path());
        WriteBytes(base / "t" / file, kListed);
        WriteBytes(base / "elsewhere" / file, kOther);
      }
      ChildProcess child(OLVEX_EXE, {"-v", "-r", "--jobs", jobs, "t"}, base.string(),
                         {.input_stays_open = true});
      // The count and the question's two lines: the walk is done.
      ASSERT_TRUE(child.WaitForLines(3)) << child.err();
      fs::rename(base / "t", base / "t.old");
      swap.swap(base);
      ASSERT_TRUE(child.WriteIn("y\n"));
      child.Wait();
      for (const char* file : kFiles) {
        EXPECT_TRUE(Told(child.err(), file, swap.told_after_status)) << child.err();
        EXPECT_EQ(ReadBytes(base / swap.other / file), kOther) << file;
        EXPECT_EQ(ReadBytes(base / "t.old" / file), kListed) << file;
      }
      EXPECT_EQ(child.exit_code(), 3) << child.err();
    }
  }
}

// Removes t (of `base`, listed as `listed`) and makes a few new folders:
// the one that took t's device and inode, if any, gets files of t's names
// and a link to it is put under t's name. Empty where none took it.
// Whether the file system of `folder` keeps one birth per folder, which
// tells a folder made since in a removed one's device and inode from it.
// A first tree of thousands of files, each told with -v: enough to fill
// standard error, so that a check that is not read waits in a write before
// it comes to the trees after it.
void MakeFirstTree(const fs::path& base) {
  fs::create_directories(base / "first");
  for (int n = 0; n < 6000; ++n) {
    WriteBytes(base / "first" / ("f" + std::to_string(n) + ".txt"), "plain\r\n");
  }
}

bool BirthsTellFoldersApart(const fs::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FileIdentity identity;
  std::int64_t born_ns = 0;
  return fd.valid() && IdentifyFolder(fd.get(), identity, born_ns) && born_ns != 0 &&
         KeepsBirthTimes(fd.get());
}

fs::path RemoveAndTakeItsInode(const fs::path& base, const struct stat& listed) {
  fs::remove_all(base / "t");
  fs::path other;
  for (int n = 0; n < 4; ++n) {
    const fs::path made = base / ("new" + std::to_string(n));
    fs::create_directory(made);
    struct stat st {};
    if (::stat(made.c_str(), &st) == 0 && st.st_dev == listed.st_dev &&
        st.st_ino == listed.st_ino) {
      other = made;
    }
  }
  if (other.empty()) return other;
  for (const char* file : kFiles) {
    fs::create_directories((other / file).parent_path());
    WriteBytes(other / file, kOther);
  }
  fs::create_directory_symlink(other.filename(), base / "t");
  return other;
}

// The root removed, not renamed, once the walk listed it: a folder made
// next may take its device and inode at once (ext4 hands out the inode
// just freed). A link to such a folder put under the root's name is not
// the tree walked either.
TEST(WalkedRootEndToEnd, ARootRemovedAndANewFolderInItsInodeLeadsNowhereOutsideTheTree) {
  testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
    for (const char* file : kFiles) {
      fs::create_directories((base / "t" / file).parent_path());
      WriteBytes(base / "t" / file, kListed);
    }
    struct stat listed {};
    ASSERT_EQ(::stat((base / "t").c_str(), &listed), 0);
    ChildProcess child(OLVEX_EXE, {"-v", "-r", "--jobs", jobs, "t"}, base.string(),
                       {.input_stays_open = true});
    ASSERT_TRUE(child.WaitForLines(3)) << child.err();
    const fs::path other = RemoveAndTakeItsInode(base, listed);
    if (other.empty() || !BirthsTellFoldersApart(base)) {
      child.WriteIn("n\n");
      child.Wait();
      GTEST_SKIP() << "this file system gave the removed folder's inode to no new one, or "
                      "keeps no birth per folder";
    }
    ASSERT_TRUE(child.WriteIn("y\n"));
    child.Wait();
    for (const char* file : kFiles) {
      EXPECT_NE(
          child.err().find("olvex: t/" + std::string(file) + ": changed while being converted\n"),
          std::string::npos)
          << child.err();
      EXPECT_EQ(ReadBytes(other / file), kOther) << file;
    }
    EXPECT_EQ(child.exit_code(), 3) << child.err();
  }
}

// --check and --diff open each walked folder by its name when they come to
// its first entry. Here that is held off: a first tree of thousands of
// files, each told with -v, fills standard error, which the test does not
// read until t is swapped, so the check waits in a write long before t.
TEST(WalkedRootEndToEnd, ACheckOfARootSwappedBeforeItsTurnReadsNothingOutsideTheTree) {
  testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  MakeFirstTree(base);
  for (const Swap& swap : kSwaps) {
    for (const char* jobs : {"1", "4"}) {
      for (const char* mode : {"--check", "--diff"}) {
        SCOPED_TRACE(std::string(swap.title) + ", --jobs " + jobs + ", " + mode);
        for (const char* name : {"t", "t.old", "elsewhere"}) fs::remove_all(base / name);
        for (const char* file : kFiles) {
          fs::create_directories((base / "t" / file).parent_path());
          fs::create_directories((base / "elsewhere" / file).parent_path());
          WriteBytes(base / "t" / file, kListed);
          WriteBytes(base / "elsewhere" / file, kOther);
        }
        ChildProcess child(OLVEX_EXE, {mode, "-v", "-r", "--jobs", jobs, "first", "t"},
                           base.string(), {.out = ""});
        ASSERT_TRUE(child.WaitForLines(1)) << child.err();
        fs::rename(base / "t", base / "t.old");
        swap.swap(base);
        child.Wait();
        // Told before any status is asked: the check opens the walked
        // folder first.
        for (const char* file : kFiles) {
          EXPECT_TRUE(Told(child.err(), file, kChanged)) << child.err().substr(
              child.err().size() - std::min<std::size_t>(child.err().size(), 400));
        }
        // Neither listed as a file to change nor shown in a diff.
        EXPECT_EQ(child.out().find("t/"), std::string::npos) << child.out();
        EXPECT_EQ(child.exit_code(), 3);
      }
    }
  }
}

// As a drop above: a check of a root removed before its turn, and a link
// put under its name to a new folder that took its device and inode.
TEST(WalkedRootEndToEnd, ACheckOfARootRemovedAndANewFolderInItsInodeReadsNothingOutsideTheTree) {
  testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  MakeFirstTree(base);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    for (const auto& entry : fs::directory_iterator(base)) {
      if (entry.path().filename() != "first") fs::remove_all(entry.path());
    }
    for (const char* file : kFiles) {
      fs::create_directories((base / "t" / file).parent_path());
      WriteBytes(base / "t" / file, kListed);
    }
    struct stat listed {};
    ASSERT_EQ(::stat((base / "t").c_str(), &listed), 0);
    ChildProcess child(OLVEX_EXE, {"--diff", "-v", "-r", "--jobs", jobs, "first", "t"},
                       base.string(), {.out = ""});
    ASSERT_TRUE(child.WaitForLines(1)) << child.err();
    const fs::path other = RemoveAndTakeItsInode(base, listed);
    child.Wait();
    if (other.empty() || !BirthsTellFoldersApart(base)) {
      GTEST_SKIP() << "this file system gave the removed folder's inode to no new one, or keeps "
                      "no birth per folder";
    }
    for (const char* file : kFiles) {
      EXPECT_NE(
          child.err().find("olvex: t/" + std::string(file) + ": changed while being converted\n"),
          std::string::npos)
          << child.err().substr(child.err().size() -
                                std::min<std::size_t>(child.err().size(), 400));
    }
    EXPECT_EQ(child.out().find("not in the tree walked"), std::string::npos) << child.out();
    EXPECT_EQ(child.exit_code(), 3);
  }
}

// On an overlay, a folder of the lower layer is copied up when a file in it
// is first written: the same folder then tells the birth of its upper
// copy, with the same device and inode. Here another program writes in the
// tree while the question is open; the drop must still take the folder for
// the one listed.
TEST(WalkedRootEndToEnd, AWalkedFolderCopiedUpOnAnOverlayIsStillTheOneListed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
  testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  constexpr int kFolders = 40;
  constexpr int kEach = 5;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const fs::path base = fs::canonical(folder.path()) / jobs;
    for (const char* name : {"lower", "upper", "work", "merged"}) {
      fs::create_directories(base / name);
    }
    for (int d = 0; d < kFolders; ++d) {
      for (int f = 0; f < kEach; ++f) {
        const fs::path file =
            base / "lower" / "t" / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt");
        fs::create_directories(file.parent_path());
        WriteBytes(file, kListed);
      }
    }
    const std::string layers = "lowerdir=" + (base / "lower").string() +
                               ",upperdir=" + (base / "upper").string() +
                               ",workdir=" + (base / "work").string();
    const fs::path merged = base / "merged";
    if (::mount("overlay", merged.c_str(), "overlay", 0, layers.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount an overlay here";
    }
    struct Unmount {
      const fs::path& where;
      ~Unmount() { ::umount(where.c_str()); }
    } unmount{merged};
    ChildProcess child(OLVEX_EXE, {"-v", "--jobs", jobs, "-r", "t"}, merged.string(),
                       {.input_stays_open = true});
    ASSERT_TRUE(child.WaitForLines(3)) << child.err();
    // Another program writes a file of the tree: t is copied up.
    WriteBytes(merged / "t" / "d0" / "f0.txt", kListed);
    ASSERT_TRUE(child.WriteIn("y\n"));
    child.Wait();
    EXPECT_EQ(child.err().find("changed while being converted"), std::string::npos)
        << child.err().substr(0, 400);
    EXPECT_EQ(child.exit_code(), 0);
    int converted = 0;
    for (const auto& entry : fs::recursive_directory_iterator(merged / "t")) {
      if (entry.is_regular_file() && ReadBytes(entry.path()) != kListed) ++converted;
    }
    EXPECT_EQ(converted, kFolders * kEach);
  }
}

}  // namespace
}  // namespace olvex
