// An entry converted ahead of its turn: what it holds, what it leaves to
// its turn, and what it never touches.
#include "files/prepared_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;

constexpr std::string_view kBefore = "\tindented\n";

// What becomes of a file to convert ahead of its turn: on Windows every new
// file has a name from the start, which no worker keeps ahead of its turn.
#ifdef _WIN32
constexpr Fate kConvertedAhead = Fate::kInterrupted;
constexpr Fate kConvertedToRwAhead = Fate::kInterrupted;
#else
constexpr Fate kConvertedAhead = Fate::kConverted;
constexpr Fate kConvertedToRwAhead = Fate::kConvertedToRw;
#endif

TEST(PrepareEntry, LeavesWhatItMayNotTakeToItsTurnAndNamesNothing) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  const struct {
    const char* title;
    std::string bytes;
    bool read_only;
    std::uint64_t most_bytes;
    Fate fate;
    bool read;  // whether the file was read at all
  } cases[] = {
      {"a small file", std::string(kBefore), false, 64, kConvertedAhead, true},
      {"a small write-protected file", std::string(kBefore), true, 64, kConvertedToRwAhead, true},
      {"a file larger than a worker takes", std::string(kBefore), false, 4, Fate::kInterrupted,
       false},
      {"a file that needs no change", "plain\r\n", false, 64, Fate::kNothingToChange, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    folder.Write("a.txt", c.bytes);
    fs::remove(base / "a.txt.rw");
    RecordingDisk disk;
    disk.base = base;
    disk.record_reads = true;
#ifndef _WIN32
    const std::size_t open_before = testing::OpenDescriptors();
#endif
    PreparedEntry entry =
        PrepareEntry(disk, {}, base / "a.txt", c.read_only, {}, nullptr, c.most_bytes);
    EXPECT_EQ(entry.outcome.fate, c.fate);
    EXPECT_EQ(entry.file != nullptr, entry.outcome.result() != NotConverted);
    EXPECT_EQ(std::count(disk.events.begin(), disk.events.end(), "read a.txt") > 0, c.read);
    // Nothing is put in place or named: the turn does that, or drops it.
    for (const std::string& event : disk.events) {
      EXPECT_FALSE(event.starts_with("link") || event.starts_with("exchange") ||
                   event.starts_with("rename") || event.starts_with("flush"))
          << event;
    }
    EXPECT_EQ(entry.source.size, c.bytes.size());
    if (entry.file != nullptr) {
#ifndef _WIN32
      // A hold on the file that the new content replaces; a new NAME.rw
      // replaces none.
      EXPECT_EQ(entry.replaced != nullptr, !c.read_only);
      // The file read is held by the handle it was opened through, not
      // looked up again by its name.
      EXPECT_EQ(std::count(disk.events.begin(), disk.events.end(), "look a.txt"), 0);
#endif
    }
    entry.file.reset();  // dropped before its turn
    entry.replaced.reset();
#ifndef _WIN32
    // Nothing it opened stays open, whatever became of the file.
    EXPECT_EQ(testing::OpenDescriptors(), open_before);
#endif
    EXPECT_EQ(ReadBytes(base / "a.txt"), c.bytes);
    EXPECT_FALSE(fs::exists(base / "a.txt.rw"));
    EXPECT_TRUE(folder.Leftovers().empty());
  }
}

}  // namespace
}  // namespace olvex
