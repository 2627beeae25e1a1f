// A folder held open from one entry to the next of the same folder: the
// next entry named by the user is the file its name leads to now, not one
// in the folder that held the entry before and has since been renamed away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "files/commit_queue.h"
#include "files/held_folder_posix.h"
#include "files/prepared_entry.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr char kMovedAway[] = "\tin the folder moved away\n";
constexpr char kNowThere[] = "\tnow under the name\n";
constexpr char kNowThereConverted[] = "\t\tnow under the name\r\n";

struct Swap {
  const char* title;
  // What becomes of folder `a` of `base` between the two entries.
  std::function<void(const fs::path& base)> swap;
  // Where the second entry, a/y.txt, leads then; null: nowhere.
  const char* now_there;
};

const Swap kSwaps[] = {
    {"renamed, and a new folder made under its name",
     [](const fs::path& base) {
       fs::rename(base / "a", base / "a.old");
       fs::create_directory(base / "a");
       WriteBytes(base / "a" / "y.txt", kNowThere);
     },
     "a/y.txt"},
    {"renamed, and a link to another folder put under its name",
     [](const fs::path& base) {
       fs::rename(base / "a", base / "a.old");
       fs::create_directory_symlink("elsewhere", base / "a");
     },
     "elsewhere/y.txt"},
    {"renamed, and nothing put under its name",
     [](const fs::path& base) { fs::rename(base / "a", base / "a.old"); }, nullptr},
};

class FolderBetweenEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    base_ = fs::canonical(folder_.path());
  }
  void MakeTree() {
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    fs::create_directories(base_ / "a");
    fs::create_directories(base_ / "elsewhere");
    WriteBytes(base_ / "a" / "x.txt", "\tx\n");
    WriteBytes(base_ / "a" / "y.txt", kMovedAway);
    WriteBytes(base_ / "elsewhere" / "y.txt", kNowThere);
  }

  testing::TempFolder folder_;
  fs::path base_;
  SystemDisk disk_;
};

// At its turn, with the queue's folder of the entry before.
TEST_F(FolderBetweenEntries, TheNextEntryAtItsTurnIsTheFileItsNameLeadsToNow) {
  for (const Swap& swap : kSwaps) {
    for (const std::size_t wait : {std::size_t{1}, std::size_t{64}}) {
      SCOPED_TRACE(std::string(swap.title) + (wait > 1 ? ", waiting for one flush" : ""));
      MakeTree();
      testing::ToldOutcomes told;
      {
        CommitQueue queue(disk_, {}, told, {.files = wait});
        queue.Reach(base_ / "a" / "x.txt");
        queue.Convert(0, base_ / "a" / "x.txt", false);
        swap.swap(base_);
        queue.Reach(base_ / "a" / "y.txt");
        queue.Convert(1, base_ / "a" / "y.txt", false);
        queue.Finish();
      }
      const Fate next = swap.now_there != nullptr ? Fate::kConverted : Fate::kCannotOpen;
      ASSERT_EQ(told.Fates(), (std::vector<Fate>{Fate::kConverted, next}));
      if (swap.now_there != nullptr) {
        EXPECT_EQ(ReadBytes(base_ / swap.now_there), kNowThereConverted);
      }
      EXPECT_EQ(ReadBytes(base_ / "a.old" / "y.txt"), kMovedAway);
      EXPECT_EQ(ReadBytes(base_ / "a.old" / "x.txt"), "\t\tx\r\n");
    }
  }
}

// Ahead of its turn, on a worker that keeps the folder of its entry before.
TEST_F(FolderBetweenEntries, TheNextEntryAheadOfItsTurnIsTheFileItsNameLeadsToNow) {
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.title);
    MakeTree();
    FolderCache folders;
    const PreparedEntry first =
        PrepareEntry(disk_, {}, base_ / "a" / "x.txt", false, {}, nullptr, 1 << 16, &folders);
    ASSERT_EQ(first.outcome.fate, Fate::kConverted);
    swap.swap(base_);
    const PreparedEntry next =
        PrepareEntry(disk_, {}, base_ / "a" / "y.txt", false, {}, nullptr, 1 << 16, &folders);
    if (swap.now_there == nullptr) {
      EXPECT_EQ(next.outcome.fate, Fate::kCannotOpen);
      continue;
    }
    ASSERT_EQ(next.outcome.fate, Fate::kConverted);
    struct stat now {};
    ASSERT_EQ(::stat((base_ / swap.now_there).c_str(), &now), 0);
    EXPECT_EQ(next.source.identity, (FileIdentity{static_cast<std::uint64_t>(now.st_dev),
                                                  static_cast<std::uint64_t>(now.st_ino)}));
  }
}

// A walk's entries are looked up from the folder walked: its root renamed
// away between two entries, with a link to another folder put under its
// name, does not lead the next entry into that other folder.
TEST_F(FolderBetweenEntries, AWalkedRootReplacedByALinkDoesNotLeadTheWalkOut) {
  for (const std::size_t wait : {std::size_t{1}, std::size_t{64}}) {
    SCOPED_TRACE(wait > 1 ? "waiting for one flush" : "each put in place at once");
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    fs::create_directories(base_ / "t" / "sub");
    fs::create_directories(base_ / "elsewhere" / "sub");
    WriteBytes(base_ / "t" / "x.txt", "\tx\n");
    WriteBytes(base_ / "t" / "sub" / "y.txt", kMovedAway);
    WriteBytes(base_ / "elsewhere" / "sub" / "y.txt", kNowThere);
    const fs::path root = base_ / "t";
    testing::ToldOutcomes told;
    {
      CommitQueue queue(disk_, {}, told, {.files = wait});
      queue.Reach(root / "x.txt");
      queue.Convert(0, root / "x.txt", false, nullptr, {root});
      fs::rename(root, base_ / "t.old");
      fs::create_directory_symlink("elsewhere", root);
      queue.Reach(root / "sub" / "y.txt");
      queue.Convert(1, root / "sub" / "y.txt", false, nullptr, {root});
      queue.Finish();
    }
    ASSERT_EQ(told.told.size(), 2u);
    EXPECT_EQ(ReadBytes(base_ / "elsewhere" / "sub" / "y.txt"), kNowThere);
  }
}

}  // namespace
}  // namespace olvex
