// A walked file converted ahead of its turn, whose folder is swapped for a
// link to where it was moved before the turn: the turn refuses it as the
// walk refuses a link, rather than put the new content outside the tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/commit_queue.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

TEST(PreparedWalk, AFolderSwappedForALinkAfterThePreparationIsRefusedAtTheTurn) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a walk beneath a folder, with links";
#else
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  const struct {
    const char* title;
    bool swapped;
    Fate fate;
    std::string moved_bytes;
  } cases[] = {
      {"folder left as it was", false, Fate::kConverted, "\t\tindented\r\n"},
      {"folder moved out and a link put in its place", true, Fate::kLink, "\tindented\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A tree of its own for each case.
    const fs::path tree = base / (c.swapped ? "swapped" : "kept");
    fs::create_directories(tree / "sub");
    const fs::path file = tree / "sub" / "notes.txt";
    WriteBytes(file, "\tindented\n");
    SystemDisk disk;
    PreparedEntry prepared = PrepareEntry(disk, {}, file, false, {tree}, nullptr, UINT64_MAX);
    ASSERT_EQ(prepared.outcome.fate, Fate::kConverted);
    fs::path now_at = file;
    if (c.swapped) {
      fs::rename(tree / "sub", base / "moved");
      fs::create_directory_symlink("../moved", tree / "sub");
      now_at = base / "moved" / "notes.txt";
    }
    testing::ToldOutcomes fates;
    {
      CommitQueue queue(disk, {}, fates);
      queue.Reach(file);
      queue.Convert(0, file, false, nullptr, {tree}, &prepared);
      queue.Finish();
    }
    EXPECT_EQ(fates.Fates(), std::vector<Fate>{c.fate});
    EXPECT_EQ(ReadBytes(now_at), c.moved_bytes);
  }
#endif
}

}  // namespace
}  // namespace olvex
