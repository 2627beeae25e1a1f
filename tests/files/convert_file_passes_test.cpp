// Files larger than one read (1 MiB): the first pass stops once only a
// refused byte could keep the file from being written, and the second pass
// reads on from there, so it must refuse what the first did not look at and
// leave no trace.
#include <gtest/gtest.h>

#include <string>

#include "files/convert_file.h"
#include "tests/reference/reference.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;

constexpr std::size_t kRead = std::size_t{1} << 20;

// Lines that need their tabs converted, up to `size` bytes.
std::string Lines(std::size_t size, const std::string& line_end) {
  static const std::string kLines[] = {"\tif (x)", "\t\treturn value + 1;", "}", "  // note"};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += kLines[i % 4] + line_end;
  text.resize(size);
  return text;
}

TEST(ConvertFilePasses, ARefusedByteAfterTheVerdictLeavesNoTrace) {
  for (const char refused : {'\x00', '\x01', '\x1A', '\xFF'}) {
    for (const std::size_t where : {kRead + 10, 3 * kRead - 1}) {
      for (const int read_only : {0, 1}) {
        TempFolder folder;
        std::string content = Lines(3 * kRead, "\n");
        content[where] = refused;
        const fs::path file = folder.Write("a.txt", content);
        const FileConversion got = ConvertFileWithDetail(file, read_only);
        EXPECT_EQ(got.result(), NotConverted);
        EXPECT_EQ(got.fate, Fate::kNotText);
        EXPECT_EQ(ReadBytes(file), content);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"}) << "byte " << int{refused};
      }
    }
  }
}

TEST(ConvertFilePasses, AWriteProtectedFileWithALateRefusedByteIsNotText) {
  TempFolder folder;
  std::string content = Lines(2 * kRead + 100, "\n");
  const fs::path clean = folder.Write("clean.txt", content);
  content[kRead + 50] = '\x01';
  const fs::path refused = folder.Write("refused.txt", content);
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(clean, read_only);
  fs::permissions(refused, read_only);
  EXPECT_EQ(ConvertFileWithDetail(refused, 0).fate, Fate::kNotText);
  EXPECT_EQ(ConvertFileWithDetail(clean, 0).fate, Fate::kTargetWriteProtected);
  EXPECT_EQ(ReadBytes(refused), content);
}

TEST(ConvertFilePasses, EveryWayThroughTheReadsMatchesTheReference) {
  struct Case {
    const char* name;
    std::string content;
  };
  // CR LF up front: only a change of the tabs makes the file worth writing,
  // and the first change comes in the third read.
  std::string late_change = Lines(2 * kRead + 500, "\r\n");
  for (std::size_t i = 0; i < late_change.size(); ++i) {
    if (late_change[i] == '\t') late_change[i] = 'x';
  }
  const std::string no_change = late_change;
  late_change += "\n\tlate\r\n";
  const Case cases[] = {
      {"decided in the first read", Lines(3 * kRead + 123, "\n")},
      {"exactly one read", Lines(kRead, "\n")},
      {"exactly two reads", Lines(2 * kRead, "\n")},
      {"decided in the third read", late_change},
      {"nothing to change", no_change},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path file = folder.Write("a.txt", c.content);
    const auto expected = reference::ConvertFileBytes(c.content);
    const FileConversion got = ConvertFileWithDetail(file, 0);
    EXPECT_EQ(got.result(), expected ? Converted : NotConverted) << c.name;
    EXPECT_EQ(ReadBytes(file), expected.value_or(c.content)) << c.name;
    EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"}) << c.name;
  }
}

}  // namespace
}  // namespace olvex
