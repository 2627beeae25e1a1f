#include <gtest/gtest.h>

#include <random>
#include <string>

#include "conversion/file_text.h"
#include "tests/conversion/notation.h"
#include "tests/reference/file_passes.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex {
namespace {

using testing::Bytes;

// What a file's bytes are written as, the two passes of FileText run in
// pieces of at most `piece` bytes as the file conversion runs them.
std::optional<std::string> Convert(const std::string& file, std::size_t piece) {
  const reference::FilePasses run = reference::RunFilePasses(file, {piece});
  EXPECT_EQ(run.FeedVerdict(), run.scan_verdict) << "the passes disagree";
  if (run.scan_verdict != Fate::kConverted) return std::nullopt;
  return run.Written();
}

struct LineEndCase {
  const char* file;
  const char* written;  // nullptr: not written
};

TEST(FileText, LineEndsFollowTheReadThenWriteRules) {
  const LineEndCase cases[] = {
      {"a LF", "a CR LF"},
      // A CR up front means the tabs must change for the file to be written.
      {"TAB a CR LF b LF", "TAB TAB a CR LF b CR LF"},
      {"TAB a CR CR LF b LF", "TAB TAB a CR LF b CR LF"},
      {"TAB a CR CR CR LF b LF", "TAB TAB a CR CR LF b CR LF"},
      {"TAB a CR CR CR CR LF b LF", "TAB TAB a CR CR CR LF b CR LF"},
      {"TAB a CR b CR", "TAB TAB a CR b CR"},  // lone CRs stay; tabs changed
      {"TAB a CR", "TAB TAB a CR"},            // CR as the last byte
      {"LF", "CR LF"},                         // a single LF
      {"a", nullptr},                          // a single letter
      {"a CR LF b CR LF", nullptr},            // CR LF already, nothing to change
      {"a CR b LF", nullptr},                  // a lone CR up front: LFs stay
      {"TAB a CR LF", "TAB TAB a CR LF"},      // CR LF file with tab changes
      {"x LF SPx6", "x CR LF TAB SPx2"},       // no line end added at the end
  };
  for (const LineEndCase& c : cases) {
    const auto written = Convert(Bytes(c.file), 1 << 20);
    if (c.written == nullptr) {
      EXPECT_FALSE(written.has_value()) << c.file;
    } else {
      EXPECT_EQ(written, Bytes(c.written)) << c.file;
    }
  }
}

TEST(FileText, OnlyTheFirst1024BytesFaceTheStrictTest) {
  const std::string line = "\tx\n";
  std::string at_1023(1023, 'a');
  at_1023 += '\x0E';
  at_1023 += line;
  EXPECT_FALSE(Convert(at_1023, 1 << 20).has_value());
  EXPECT_FALSE(Convert(at_1023, 100).has_value());

  std::string at_1024(1024, 'a');
  at_1024 += '\x0E';
  at_1024 += line;
  const auto written = Convert(at_1024, 100);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, std::string(1024, 'a') + "\x0E\t\tx\r\n");

  // NUL and 0x1A are refused anywhere.
  for (const char c : {'\0', '\x1A'}) {
    std::string late(5000, 'a');
    late += c;
    late += line;
    EXPECT_FALSE(Convert(late, 1000).has_value());
  }
  // A CR beyond the sample does not clear the force.
  std::string late_cr(1030, 'a');
  late_cr += "\r\nb\n";
  EXPECT_EQ(Convert(late_cr, 512), std::string(1030, 'a') + "\r\nb\r\n");
}

TEST(FileText, EmptyFileIsLeftAlone) {
  FileText probe;
  EXPECT_EQ(probe.Finish(nullptr), Fate::kNothingToChange);
}

TEST(FileText, MatchesTheReferenceWhereverThePiecesEnd) {
  std::mt19937 rng(1024);
  for (int i = 0; i < 20000; ++i) {
    std::string file = reference::RandomText(rng, i % 40 == 0 ? 4000 : 300,
                                             {.not_text = i % 7 == 0, .eof_byte = i % 11 == 0});
    if (i % 3 == 0) file = std::string(rng() % 1100, 'q') + file;  // push bytes past the sample
    const auto expected = reference::ConvertFileBytes(file);
    for (const std::size_t piece :
         {std::size_t{1} << 20, std::size_t{1} + rng() % 7, std::size_t{1023}}) {
      ASSERT_EQ(Convert(file, piece), expected)
          << ::testing::PrintToString(file) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace olvex
