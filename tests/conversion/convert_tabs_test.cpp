/*
 * Checks tab conversion in two forms: ConvertTabs, which rewrites a string in place and returns 0
 * when it converts and 1 when it refuses, and TabEngine, which is fed bytes and writes to a buffer
 * the caller provides. A table of cases runs through both, the engine by way of the file passes.
 * Random texts then go through ConvertTabs against a slower reference, and through the engine
 * whole against split. Generators have fixed seeds, so a failing text comes up again on the next
 * run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "conversion/file_text.h"
#include "conversion/tab_engine.h"
#include "tests/conversion/notation.h"
#include "tests/conversion/tab_cases.h"
#include "tests/reference/file_passes.h"
#include "tests/reference/pieces.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex {
namespace {

using testing::Bytes;
using testing::ExpectedFile;
using testing::FileExpectation;
using testing::kTabCases;
using testing::TabCase;
using testing::TabCaseName;

class TabTableTest : public ::testing::TestWithParam<TabCase> {};

// Alone, where the fast loop meets the case only in the copy it runs the last
// bytes on, and after a line long enough that it meets it in the text.
TEST_P(TabTableTest, GivesTheListedResultAndText) {
  const TabCase& c = GetParam();
  for (const std::string& before : {std::string(), std::string(200, 'x') + "\n"}) {
    const std::string input = before + Bytes(c.input);
    std::string text = input;
    EXPECT_EQ(ConvertTabs(text, c.force), c.result) << before.size();
    // A case with no after text expects the input back byte for byte, so a null here is a check of
    // its own.
    EXPECT_EQ(text, c.after ? before + Bytes(c.after) : input) << before.size();
  }
}

// The same case as a file's bytes through the engine in the file's mode,
// whole and in pieces of 3 bytes, both passes, on every loop.
TEST_P(TabTableTest, AFileOfTheInputGetsTheListedTextWithItsLineEnds) {
  const TabCase& c = GetParam();
  const FileExpectation expected = ExpectedFile(c);
  for (const EngineLoop loop : reference::kEveryLoop) {
    for (const std::size_t piece : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE(std::to_string(piece) + " " + reference::LoopName(loop));
      const reference::FilePasses run = reference::RunFilePasses(Bytes(c.input), {piece}, loop);
      // Whether the input is text is asked first: for input that is not text, the written flag has
      // no say and no output is compared below. Both passes must reach this one verdict.
      const Fate verdict = !expected.text     ? Fate::kNotText
                           : expected.written ? Fate::kConverted
                                              : Fate::kNothingToChange;
      EXPECT_EQ(run.scan_verdict, verdict);
      EXPECT_EQ(run.FeedVerdict(), verdict);
      if (expected.text) {
        EXPECT_EQ(run.Written(), expected.bytes);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TabTableTest, ::testing::ValuesIn(kTabCases),
                         [](const auto& info) { return TabCaseName(info.param); });

TEST(ConvertTabs, MatchesTheTwoPassReferenceOnRandomTexts) {
  std::mt19937 rng(20261221);
  for (int i = 0; i < 40000; ++i) {
    const std::string input = reference::RandomText(rng, i % 50 == 0 ? 3000 : 120);
    for (const int force : {0, 1}) {
      // ConvertTabs works in place, so each force value starts from two new copies of the input.
      std::string expected = input;
      std::string actual = input;
      const int expected_result = reference::ConvertTabs(expected, force);
      ASSERT_EQ(ConvertTabs(actual, force), expected_result) << ::testing::PrintToString(input);
      ASSERT_EQ(actual, expected) << ::testing::PrintToString(input);
    }
  }
}

// Columns of every byte that is not whitespace, read at the given tab width;
// line ends reset the column and are listed too.
std::vector<std::pair<char, long>> VisibleColumns(const std::string& text, int tab_width) {
  std::vector<std::pair<char, long>> columns;
  long column = 0;
  for (const char c : text) {
    if (c == '\t') {
      // A tab goes to the next multiple of the width, and a full width on when already at one: at
      // width 4, column 5 gives 5 + 4 - 1 = 8, and column 8 gives 12.
      column += tab_width - column % tab_width;
    } else if (c == ' ') {
      ++column;
    } else {
      columns.emplace_back(c, column);
      column = (c == '\n' || c == '\r') ? 0 : column + 1;
    }
  }
  return columns;
}

TEST(ConvertTabs, KeepsTheLayoutAndLeavesNoPlaceholders) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string input = reference::RandomText(rng, 200, {.not_text = false});
    std::string text = input;
    ASSERT_EQ(ConvertTabs(text, 1), 0);
    // The input is read with tabs of 8 and the result with tabs of 4. A leading tab puts the next
    // byte at column 8, and so must what replaces it, such as two tabs.
    EXPECT_EQ(VisibleColumns(text, 4), VisibleColumns(input, 8)) << ::testing::PrintToString(input);
    EXPECT_EQ(text.find('\x08'), std::string::npos);
  }
}

TEST(ConvertTabs, RefusalLeavesTheTextUntouched) {
  std::mt19937 rng(11);
  int refused = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string input = reference::RandomText(rng, 300);
    std::string text = input;
    if (ConvertTabs(text, i % 2) == 1) {
      ++refused;
      EXPECT_EQ(text, input);
    }
  }
  EXPECT_GT(refused, 100);  // the mix really reaches the refusal path
}

TEST(ConvertTabs, SpaceOnlyIndentsBelowFourNeverChange) {
  // No run of spaces here is longer than three, at the start of a line or inside it.
  for (const char* input : {"a\n b\n  c\n   d\n", "   x  y   z\n", "\n\n   \n"}) {
    std::string text = input;
    EXPECT_EQ(ConvertTabs(text, 0), 1) << input;
  }
}

TEST(ConvertTabs, LongRunsOfTabsDoubleAtTheStartOfALine) {
  std::string text(100000, '\t');
  text += "x\n";
  ASSERT_EQ(ConvertTabs(text, 0), 0);
  EXPECT_EQ(text, std::string(200000, '\t') + "x\n");
}

// The engine must not care where its input is split.
TEST(TabEngine, SplittingTheInputAnywhereGivesTheSameOutput) {
  std::mt19937 rng(3);
  for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
    for (int i = 0; i < 5000; ++i) {
      // One text in ten may hold bytes that are not text, which exercises refusal; the rest keep
      // most runs comparing output.
      const std::string input = reference::RandomText(rng, 400, {.not_text = i % 10 == 0});
      const auto* data = reinterpret_cast<const unsigned char*>(input.data());

      TabEngine whole(mode);
      std::string expected(TabEngine::MaxOutput(input.size()), '\0');
      char* end = whole.Feed(data, input.size(), expected.data());
      // Feed returns null on refusal, and Finish is then not called. Otherwise Finish writes on
      // from where Feed ended, in the same buffer, so MaxOutput has to cover both.
      if (end != nullptr) expected.resize(whole.Finish(end) - expected.data());

      TabEngine pieces(mode);
      std::string actual;
      // Pieces of 0 to 4 bytes: an empty piece too must change nothing.
      const bool ok = reference::FeedInPieces(
          input.size(), [&] { return rng() % 5; },
          [&](std::size_t at, std::size_t n) {
            // Each piece gets a new buffer, so whatever spans a split has to be carried inside the
            // engine.
            std::string out(TabEngine::MaxOutput(n), '\0');
            char* e = pieces.Feed(data + at, n, out.data());
            if (e == nullptr) return false;
            actual.append(out.data(), e);
            return true;
          });
      // Splitting must not change whether the input is refused, either.
      ASSERT_EQ(ok, end != nullptr);
      if (!ok) continue;
      std::string tail(TabEngine::kFinishRoom, '\0');
      actual.append(tail.data(), pieces.Finish(tail.data()));
      ASSERT_EQ(actual, expected) << ::testing::PrintToString(input);
      EXPECT_EQ(pieces.changed(), whole.changed());
      EXPECT_EQ(pieces.saw_lf(), whole.saw_lf());
      // Callers size buffers by growth: 400 bytes in may give at most 801 out.
      EXPECT_LE(actual.size(), 2 * input.size() + 1);
    }
  }
}

}  // namespace
}  // namespace olvex
