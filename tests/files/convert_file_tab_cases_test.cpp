/*
 * Runs a shared table of tab cases through real files. Each input is converted once over itself
 * and once with the read-only flag, and the returned result, the bytes on disk and the folder's
 * names are checked against the table's expectation.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "files/convert_file.h"
#include "tests/conversion/tab_cases.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileExpectation;
using testing::ReadBytes;
using testing::TabCase;
using testing::TempFolder;

class FileTabTableTest : public ::testing::TestWithParam<TabCase> {};

// The conversion's table of tab cases, each input in a real file, over
// itself and into its NAME.rw.
TEST_P(FileTabTableTest, AFileOfTheInputIsWrittenByTheTableAndItsLineEnds) {
  const TabCase& c = GetParam();
  const FileExpectation expected = testing::ExpectedFile(c);
  const std::string input = Bytes(c.input);
  for (const int read_only : {0, 1}) {
    SCOPED_TRACE(read_only);
    // A new folder for each flag value, or the second turn would start from the names the first
    // one left.
    TempFolder folder;
    const fs::path file = folder.Write("a.txt", input);
    const ConversionResult result = ConvertFile(file, read_only);
    // An input that is not written gives the same outcome for both flags, so no a.txt.rw may
    // appear either.
    if (!expected.written) {
      EXPECT_EQ(result, NotConverted);
      EXPECT_EQ(ReadBytes(file), input);
      EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
    } else if (read_only == 0) {
      EXPECT_EQ(result, Converted);
      EXPECT_EQ(ReadBytes(file), expected.bytes);
      EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
    } else {
      // The source keeps its bytes and the converted ones go beside it.
      EXPECT_EQ(result, ConvertedToRw);
      EXPECT_EQ(ReadBytes(file), input);
      EXPECT_EQ(ReadBytes(folder / "a.txt.rw"), expected.bytes);
      EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.txt", "a.txt.rw"}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileTabTableTest, ::testing::ValuesIn(testing::kTabCases),
                         [](const auto& info) { return testing::TabCaseName(info.param); });

}  // namespace
}  // namespace olvex
