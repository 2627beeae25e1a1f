// The writing pass of a large file on several threads writes the bytes that
// the conversion of the whole file in one piece gives, whatever falls on the
// cuts between pieces; what stops it stops every thread and writes nothing
// in place.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "files/convert_file.h"
#include "files/input_file.h"
#include "files/parallel_write.h"
#include "files/replacement_file.h"
#include "tests/reference/reference.h"
#include "tests/support/recording_disk.h"
#include "tests/support/repeat.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::Repeat;
using testing::TempFolder;

// A small buffer, so that a text of a few MiB is cut into many pieces of the
// smallest size.
constexpr std::size_t kRoom = 320 << 10;

// Runs the pass over `path` on `threads` threads through `disk`, and puts
// the new content in place when it says converted.
FileConversion Pass(const fs::path& path, Disk& disk, unsigned threads,
                    std::function<bool()> interrupted = {}) {
  InputFile in(disk);
  if (!in.Open(path)) return {.fate = in.failure(), .error = in.error()};
  ReplacementFile output(disk);
  if (!output.Begin(in, path, false)) return {.fate = output.failure()};
  std::vector<char> room(kRoom);
  const FileConversion end = WriteInParallel(in, output,
                                             {.room = room,
                                              .threads = threads,
                                              .interrupted = std::move(interrupted),
                                              .let_go_of_read_pages = true});
  if (end.fate != Fate::kConverted) {
    output.Discard();
    return end;
  }
  if (!output.Finish(in) || !output.Commit()) return {.fate = output.failure()};
  return end;
}

// Lines of every length from 0 to 300, so that each kind of byte falls on
// a cut somewhere.
std::string Lines(std::string_view indent, std::string_view end, std::size_t size) {
  std::string text;
  for (std::size_t n = 0; text.size() < size; n = (n + 7) % 301) {
    text += indent.substr(0, n % (indent.size() + 1));
    text += std::string(n, static_cast<char>('a' + n % 26));
    text += end;
  }
  return text;
}

// Lines of twice `piece` bytes whose line ends stand at 2 * piece, 4 *
// piece, and so on.
std::string LinesEndingOnCuts(std::size_t piece, int lines) {
  std::string text = "\t" + std::string(2 * piece - 1, 'x') + "\n";
  for (int i = 1; i < lines; ++i) text += "\t" + std::string(2 * piece - 2, 'x') + "\n";
  return text;
}

TEST(ParallelWrite, WritesWhatTheWholeFileConvertsTo) {
  constexpr std::size_t kSize = 3 << 20;
  struct Case {
    const char* title;
    std::string text;
  };
  const Case cases[] = {
      {"tabs and spaces, LF", Lines("\t  \t        \t", "\n", kSize)},
      {"CR LF, CR CR LF and lone CRs", Lines("\t \t", "\r\r\n", kSize / 2) +
                                           Lines("        x\t", "\r\n", kSize / 2) +
                                           Lines("\t", "\r\r\r\n\r", kSize / 4)},
      // Twice as long once converted: more than a piece's room.
      {"output that outgrows its room", Repeat("\t\t\n", kSize / 3)},
      {"a line longer than many pieces",
       Lines("\t", "\n", kSize / 4) + std::string(kSize, 'x') + "\t\n" + Lines("\t", "\n", 4096)},
      // With three threads in this room a piece is 64 KiB: each line end
      // falls right on the start of a piece, after a piece without one.
      {"lines that end right on a cut", LinesEndingOnCuts(64 << 10, 40)},
      {"no line end after the first line", "\tx\n" + std::string(kSize, 'y') + "\t"},
      {"CR LF with the only change in the last line",
       Repeat("plain words here\r\n", kSize / 18) + "\tlast\r\n"},
      {"the last byte without a line end", Lines("\t ", "\n", kSize) + "\t \t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::optional<std::string> expected = reference::ConvertFileBytes(c.text);
    ASSERT_TRUE(expected.has_value());
    for (const unsigned threads : {2u, 3u}) {
      TempFolder folder;
      const fs::path path = folder.Write("a.txt", c.text);
      SystemDisk disk;
      const FileConversion got = Pass(path, disk, threads);
      EXPECT_EQ(got.fate, Fate::kConverted);
      const std::string after = ReadBytes(path);
      ASSERT_EQ(after.size(), expected->size()) << threads << " threads";
      ASSERT_TRUE(after == *expected) << threads << " threads: the bytes differ";
    }
  }
}

// What would leave the file alone in one piece leaves it alone in many.
TEST(ParallelWrite, LeavesAloneWhatTheWholeFileLeavesAlone) {
  constexpr std::size_t kSize = 3 << 20;
  struct Case {
    const char* title;
    std::string text;
    Fate fate;
  };
  const Case cases[] = {
      {"CR LF and nothing to change", Repeat("plain words here\r\n", kSize / 18),
       Fate::kNothingToChange},
      {"a NUL far from the start", Lines("\t", "\n", kSize) + '\0' + Lines("\t", "\n", kSize),
       Fate::kNotText},
      {"a 0x1A in the last line", Lines("\t", "\n", kSize) + "\x1a\n", Fate::kNotText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_FALSE(reference::ConvertFileBytes(c.text).has_value());
    TempFolder folder;
    const fs::path path = folder.Write("a.txt", c.text);
    SystemDisk disk;
    EXPECT_EQ(Pass(path, disk, 3).fate, c.fate);
    EXPECT_TRUE(ReadBytes(path) == c.text);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
  }
}

// A write that fails, or an interrupt, half-way stops every thread: the
// file keeps its old bytes and nothing is left beside it.
TEST(ParallelWrite, AFailureHalfWayLeavesTheFileAsItWas) {
  const std::string text = Lines("\t  ", "\n", 3 << 20);
  struct Case {
    const char* title;
    std::optional<std::size_t> room;
    int interrupt_after;  // asks, or -1
    Fate fate;
  };
  const Case cases[] = {
      {"no room on the disk", std::size_t{1} << 20, -1, Fate::kCannotWrite},
      {"interrupted", std::nullopt, 5, Fate::kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    const fs::path path = folder.Write("a.txt", text);
    testing::RecordingDisk disk;
    disk.room = c.room;
    std::atomic<int> asked = 0;
    const FileConversion got =
        Pass(path, disk, 3, [&] { return c.interrupt_after >= 0 && ++asked > c.interrupt_after; });
    EXPECT_EQ(got.fate, c.fate);
    EXPECT_TRUE(ReadBytes(path) == text);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
  }
}

// A file large enough for the threads goes through them in a drop's own
// conversion: the same bytes as the reference, and the old ones on a write
// that fails.
TEST(ParallelWrite, ALargeFileOfADropIsConvertedOnSeveralThreads) {
  const std::string text = Lines("\t  \t", "\n", 12 << 20);
  ASSERT_GT(ParallelWriteThreads(text.size()), 0u);
  const std::optional<std::string> expected = reference::ConvertFileBytes(text);
  ASSERT_TRUE(expected.has_value());
  TempFolder folder;
  const fs::path path = folder.Write("big.txt", text);
  testing::RecordingDisk disk;
  disk.room = 5 << 20;
  EXPECT_EQ(ConvertFileWithDetail(path, 0, disk, {}).fate, Fate::kCannotWrite);
  EXPECT_TRUE(ReadBytes(path) == text);
  disk.room.reset();
  EXPECT_EQ(ConvertFileWithDetail(path, 0, disk, {}).fate, Fate::kConverted);
  EXPECT_TRUE(ReadBytes(path) == *expected);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"big.txt"});
}

}  // namespace
}  // namespace olvex
