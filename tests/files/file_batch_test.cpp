// Files converted in a row, their new contents put in place together.
#include "files/file_batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/file_io.h"
#include "tests/support/temp_folder.h"

namespace olvex {

// For the failure messages; found by argument-dependent lookup.
void PrintTo(const FileConversion& c, std::ostream* os) {
  *os << "{result " << c.result << ", detail " << static_cast<int>(c.detail) << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;
using Detail = ConversionDetail;

constexpr std::string_view kBefore = "\tindented\n";
constexpr std::string_view kAfter = "\t\tindented\r\n";

FileConversion Written(ConversionResult result) { return {result, Detail::Written}; }

// Where time is not what a test is about, files may wait as long as it takes.
constexpr std::chrono::hours kNoTimeLimit{1};

// Under the working folder (the build tree), not the system's temporary
// folder, which may be a file system where finished files do not wait.
class BatchFolder : public TempFolder {
 public:
  BatchFolder() : TempFolder(fs::current_path()) {}
};

// Whether finished files can wait in `folder` at all.
bool FilesWaitIn(const TempFolder& folder) {
  const fs::path probe = folder.Write("probe.txt", "\tprobe\n");
  FileBatch batch(kNoTimeLimit);
  const bool waits = !batch.Convert(probe, 0).has_value();
  batch.Settle();
  fs::remove(probe);
  return waits;
}

class FileBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    if (!FilesWaitIn(folder))
      GTEST_SKIP() << "files are flushed one by one under " << folder.path();
  }
  BatchFolder folder;
};

// The hidden temporary files of the replacements in `folder`.
std::vector<fs::path> TemporaryFiles(const TempFolder& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.path().filename().string().find(".olvex-") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST_F(FileBatchTest, ContentsWaitUntilSettledThenAllTakeTheirPlace) {
  const fs::path a = folder.Write("a.txt", kBefore);
  const fs::path b = folder.Write("b.txt", kBefore);
  const fs::path r = folder.Write("r.txt", kBefore);
  const fs::path same = folder.Write("same.txt", "no change\r\n");
  const fs::path binary = folder.Write("binary.dat", "\x01\x02\n");

  FileBatch batch(kNoTimeLimit);
  EXPECT_EQ(batch.Convert(a, 0), std::nullopt);
  EXPECT_EQ(batch.Convert(same, 0), (FileConversion{NotConverted, Detail::NothingToChange}));
  EXPECT_EQ(batch.Convert(binary, 0), (FileConversion{NotConverted, Detail::NotText}));
  EXPECT_EQ(batch.Convert(folder / "missing.txt", 0),
            (FileConversion{NotConverted, Detail::CannotOpen}));
  EXPECT_EQ(batch.Convert(b, 0), std::nullopt);
  EXPECT_EQ(batch.Convert(r, 1), std::nullopt);
  EXPECT_FALSE(batch.Full());

  // Nothing is in place before Settle.
  EXPECT_EQ(ReadBytes(a), kBefore);
  EXPECT_EQ(ReadBytes(b), kBefore);
  EXPECT_FALSE(fs::exists(folder / "r.txt.rw"));
  EXPECT_EQ(TemporaryFiles(folder).size(), 3u);

  EXPECT_EQ(batch.Settle(),
            (std::vector{Written(Converted), Written(Converted), Written(ConvertedToRw)}));
  EXPECT_EQ(ReadBytes(a), kAfter);
  EXPECT_EQ(ReadBytes(b), kAfter);
  EXPECT_EQ(ReadBytes(r), kBefore);
  EXPECT_EQ(ReadBytes(folder / "r.txt.rw"), kAfter);
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  EXPECT_TRUE(batch.Settle().empty());
}

TEST_F(FileBatchTest, OneWaitingFileIsPutInPlaceOnItsOwn) {
  const fs::path a = folder.Write("a.txt", kBefore);
  FileBatch batch(kNoTimeLimit);
  EXPECT_EQ(batch.Convert(a, 0), std::nullopt);
  EXPECT_EQ(batch.Settle(), (std::vector{Written(Converted)}));
  EXPECT_EQ(ReadBytes(a), kAfter);
}

TEST_F(FileBatchTest, PermissionsOfTheTargetsAreKept) {
  const fs::path a = folder.Write("a.txt", kBefore);
  const fs::path b = folder.Write("b.txt", kBefore);
  fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(b, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  FileBatch batch(kNoTimeLimit);
  batch.Convert(a, 0);
  batch.Convert(b, 0);
  batch.Settle();
  EXPECT_EQ(fs::status(a).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(b).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

TEST_F(FileBatchTest, AFileThatCannotBePutInPlaceIsReportedAndTheOthersStillAre) {
  const fs::path a = folder.Write("a.txt", kBefore);
  const fs::path b = folder.Write("b.txt", kBefore);
  FileBatch batch(kNoTimeLimit);
  batch.Convert(a, 0);
  const std::vector<fs::path> first = TemporaryFiles(folder);
  ASSERT_EQ(first.size(), 1u);
  batch.Convert(b, 0);
  fs::remove(first[0]);  // a's new content is gone before it could be placed

  EXPECT_EQ(batch.Settle(),
            (std::vector{FileConversion{NotConverted, Detail::CannotWrite}, Written(Converted)}));
  EXPECT_EQ(ReadBytes(a), kBefore);
  EXPECT_EQ(ReadBytes(b), kAfter);
  EXPECT_TRUE(TemporaryFiles(folder).empty());
}

TEST_F(FileBatchTest, FilesNotSettledKeepTheirOldBytes) {
  const fs::path a = folder.Write("a.txt", kBefore);
  const fs::path r = folder.Write("r.txt", kBefore);
  {
    FileBatch batch(kNoTimeLimit);
    batch.Convert(a, 0);
    batch.Convert(r, 1);
  }
  EXPECT_EQ(ReadBytes(a), kBefore);
  EXPECT_FALSE(fs::exists(folder / "r.txt.rw"));
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.txt", "r.txt"}));
}

TEST_F(FileBatchTest, HoldsNoMoreThanOneFlushServes) {
  FileBatch batch(kNoTimeLimit);
  std::size_t kept = 0;
  while (!batch.Full()) {
    const fs::path file = folder.Write("f" + std::to_string(kept) + ".txt", kBefore);
    ASSERT_EQ(batch.Convert(file, 0), std::nullopt);
    ++kept;
  }
  EXPECT_EQ(kept, FileBatch::kMostWaiting);
  const std::vector<FileConversion>& outcomes = batch.Settle();
  EXPECT_EQ(outcomes, std::vector<FileConversion>(kept, Written(Converted)));
  for (std::size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(ReadBytes(folder / ("f" + std::to_string(i) + ".txt")), kAfter);
  }
}

TEST_F(FileBatchTest, FinishedFilesDoNotWaitLong) {
  const fs::path a = folder.Write("a.txt", kBefore);
  const fs::path b = folder.Write("b.txt", kBefore);
  FileBatch batch(std::chrono::milliseconds(50));
  ASSERT_EQ(batch.Convert(a, 0), std::nullopt);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(batch.Full());
  // Once full, a file is put in place at once rather than wait longer.
  EXPECT_EQ(batch.Convert(b, 0), Written(Converted));
  EXPECT_EQ(ReadBytes(b), kAfter);
  EXPECT_EQ(batch.Settle(), (std::vector{Written(Converted)}));
  EXPECT_EQ(ReadBytes(a), kAfter);
}

// Memory file systems, network shares, FAT and the like: only a flush of the
// file itself is trusted there, so nothing waits.
TEST(FileBatch, FilesElsewhereArePutInPlaceAtOnce) {
  const fs::path memory = "/dev/shm";
  std::error_code error;
  if (!fs::is_directory(memory, error)) GTEST_SKIP() << "no " << memory;
  TempFolder folder(memory);
  const fs::path a = folder.Write("a.txt", kBefore);
  FileBatch batch(kNoTimeLimit);
  EXPECT_EQ(batch.Convert(a, 0), Written(Converted));
  EXPECT_EQ(ReadBytes(a), kAfter);
  EXPECT_FALSE(batch.MayTouchWaiting(a));
  EXPECT_TRUE(batch.Settle().empty());
}

TEST_F(FileBatchTest, LargeContentsDoNotPileUp) {
  std::string large;
  while (large.size() < (std::size_t{16} << 20)) large += "\tsome indented line of text\n";
  const fs::path small = folder.Write("small.txt", kBefore);
  const fs::path big = folder.Write("big.txt", large);
  FileBatch batch(kNoTimeLimit);
  ASSERT_EQ(batch.Convert(small, 0), std::nullopt);
  EXPECT_FALSE(batch.Full());
  ASSERT_EQ(batch.Convert(big, 0), std::nullopt);
  EXPECT_TRUE(batch.Full()) << "16 MiB wait at most";
  EXPECT_EQ(batch.Settle(), (std::vector{Written(Converted), Written(Converted)}));
  EXPECT_FALSE(batch.Full());
}

// Which names may stand for a file that a waiting conversion replaces.
TEST_F(FileBatchTest, TellsTheNamesOfWaitingFilesApart) {
  const fs::path a = folder.Write("a.txt", kBefore);
  const fs::path r = folder.Write("r.txt", kBefore);
  const fs::path r_rw = folder.Write("r.txt.rw", "old output\n");
  const fs::path x_rw = folder.Write("x.txt.rw", kBefore);
  const fs::path x = folder.Write("x.txt", kBefore);
  const fs::path other = folder.Write("other.txt", kBefore);
  fs::create_hard_link(a, folder / "hard.txt");
  fs::create_symlink(a, folder / "link.txt");
  fs::create_symlink(folder / "new.txt.rw", folder / "dangling.txt");
  const fs::path b = folder.Write("b.txt", kBefore);
  fs::create_symlink(folder / "new.txt.rw", folder / "b.txt.rw");
  const fs::path n = folder.Write("new.txt", kBefore);
  fs::create_directory(folder / "sub");

  FileBatch batch(kNoTimeLimit);
  EXPECT_FALSE(batch.MayTouchWaiting(a)) << "nothing waits yet";
  EXPECT_FALSE(batch.MayTouchWaiting(folder / "missing.txt")) << "nothing waits yet";

  ASSERT_EQ(batch.Convert(a, 0), std::nullopt);
  ASSERT_EQ(batch.Convert(r, 1), std::nullopt);
  ASSERT_EQ(batch.Convert(x_rw, 0), std::nullopt);
  ASSERT_EQ(batch.Convert(n, 1), std::nullopt);

  const struct {
    fs::path name;
    bool touches;
  } rows[] = {
      {a, true},                        // the same name
      {folder / "." / "a.txt", true},   // another spelling
      {folder / "hard.txt", true},      // another name of the same file
      {folder / "link.txt", true},      // a link to it
      {r, true},                        // the source of a NAME.rw output
      {r_rw, true},                     // the existing NAME.rw it replaces
      {x, true},                        // its NAME.rw is a waiting file
      {folder / "new.txt.rw", true},    // not there yet: a waiting file creates it
      {folder / "dangling.txt", true},  // a link to that file to come
      {b, true},                        // its NAME.rw is a link to that file
      {folder / "missing.txt", true},   // nothing known of it, so it may be
      {other, false},                   // an unrelated file
      {folder / "sub", false},          // a folder
  };
  for (const auto& row : rows) {
    EXPECT_EQ(batch.MayTouchWaiting(row.name), row.touches) << row.name;
  }

  batch.Settle();
  EXPECT_FALSE(batch.MayTouchWaiting(a)) << "nothing waits after Settle";
  EXPECT_EQ(ReadBytes(folder / "hard.txt"), kBefore) << "the other name keeps the old file";
  EXPECT_EQ(ReadBytes(folder / "link.txt"), kAfter);
  EXPECT_EQ(ReadBytes(r_rw), kAfter);
  EXPECT_EQ(ReadBytes(folder / "dangling.txt"), kAfter);
}

}  // namespace
}  // namespace olvex
