// `olvex -r t` with the question open, and meanwhile t renamed away and
// something else put under its name: once answered, the drop converts
// nothing outside the tree that it walked and listed, tells each of its
// files as changed, and fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

struct Swap {
  const char* title;
  std::function<void(const fs::path& base)> swap;
  const char* other;  // the folder whose files the name leads to afterwards
};

const Swap kSwaps[] = {
    {"a link to another folder",
     [](const fs::path& base) { fs::create_directory_symlink("elsewhere", base / "t"); },
     "elsewhere"},
    {"another folder holding files of the same names",
     [](const fs::path& base) { fs::rename(base / "elsewhere", base / "t"); }, "t"},
};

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
        EXPECT_NE(
            child.err().find("olvex: t/" + std::string(file) + ": changed while being converted\n"),
            std::string::npos)
            << child.err();
        EXPECT_EQ(ReadBytes(base / swap.other / file), kOther) << file;
        EXPECT_EQ(ReadBytes(base / "t.old" / file), kListed) << file;
      }
      EXPECT_EQ(child.exit_code(), 3) << child.err();
    }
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
  fs::create_directories(base / "first");
  for (int n = 0; n < 6000; ++n) {
    WriteBytes(base / "first" / ("f" + std::to_string(n) + ".txt"), "plain\r\n");
  }
  for (const Swap& swap : kSwaps) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(swap.title) + ", --jobs " + jobs);
      for (const char* name : {"t", "t.old", "elsewhere"}) fs::remove_all(base / name);
      for (const char* file : kFiles) {
        fs::create_directories((base / "t" / file).parent_path());
        fs::create_directories((base / "elsewhere" / file).parent_path());
        WriteBytes(base / "t" / file, kListed);
        WriteBytes(base / "elsewhere" / file, kOther);
      }
      ChildProcess child(OLVEX_EXE, {"--diff", "-v", "-r", "--jobs", jobs, "first", "t"},
                         base.string(), {.out = ""});
      ASSERT_TRUE(child.WaitForLines(1)) << child.err();
      fs::rename(base / "t", base / "t.old");
      swap.swap(base);
      child.Wait();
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
}

}  // namespace
}  // namespace olvex
