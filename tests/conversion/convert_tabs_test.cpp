#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "conversion/tab_engine.h"
#include "tests/conversion/notation.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex {
namespace {

using testing::Bytes;

struct TabCase {
  const char* name;
  const char* input;
  int force;
  int result;
  const char* after;  // nullptr: the text is left as it was
};

// A case shows as its name and its text, not as a dump of its pointers that
// would change the test's name with every build.
void PrintTo(const TabCase& c, std::ostream* out) {
  *out << c.name << ": " << c.input << ", force " << c.force;
}

const TabCase kTabCases[] = {
    {"leading tab", "TAB foo LF", 0, 0, "TAB TAB foo LF"},
    {"four leading spaces", "SPx4 foo LF", 0, 0, "TAB foo LF"},
    {"three leading spaces", "SPx3 foo LF", 0, 1, nullptr},
    {"seven leading spaces", "SPx7 x LF", 0, 0, "TAB SPx3 x LF"},
    {"eight leading spaces", "SPx8 x LF", 0, 0, "TAB TAB x LF"},
    {"spaces then a tab at the start", "SPx3 TAB x LF", 0, 0, "TAB TAB x LF"},
    {"spaces between words", "a SPx4 b LF", 0, 1, nullptr},
    {"a space after a word, then a tab", "a SP TAB b LF", 0, 0, "a SP TAB TAB b LF"},
    {"a tab after one letter", "a TAB b LF", 0, 0, "a TAB TAB b LF"},
    {"a tab that starts in column 8", "abcdefgh TAB x LF", 0, 0, "abcdefgh TAB TAB x LF"},
    {"a space after an inner tab", "abc TAB SP d LF", 0, 0, "abc TAB TAB SP d LF"},
    {"five spaces after a leading tab", "TAB SPx5 x LF", 0, 0, "TAB TAB TAB SP x LF"},
    {"a tab at the end of a line", "abc TAB LF", 0, 0, "abc TAB TAB LF"},
    {"spaces at the end after a word", "abc SPx2 LF", 0, 1, nullptr},
    {"a line of whitespace only", "SPx2 TAB LF", 0, 0, "TAB TAB LF"},
    {"whitespace at the end of the text", "x LF SPx6", 0, 0, "x LF TAB SPx2"},
    {"empty text, force 0", "(empty)", 0, 1, nullptr},
    {"empty text, force 1", "(empty)", 1, 0, "(empty)"},
    {"nothing to change, force 0", "a SP b LF", 0, 1, nullptr},
    {"nothing to change, force 1", "a SP b LF", 1, 0, "a SP b LF"},
    {"a converted text converted again", "TAB TAB x LF", 0, 0, "TAB TAB TAB TAB x LF"},
    {"a byte 0x01", "a 0x01 b LF", 0, 1, nullptr},
    {"0x7F at the end, force 1", "TAB a LF 0x7F", 1, 1, nullptr},
    {"a byte 0xFD", "TAB 0xFD LF", 0, 1, nullptr},
    {"lines ended by CR alone", "TAB a CR TAB b CR", 0, 0, "TAB TAB a CR TAB TAB b CR"},
    {"a CR LF pair", "TAB a CR LF TAB b CR LF", 0, 0, "TAB TAB a CR LF TAB TAB b CR LF"},
    {"a double-byte character before a tab", "W TAB x LF", 0, 0, "W TAB TAB x LF"},
    {"three double-byte characters", "W W W TAB x LF", 0, 1, nullptr},
    {"a single-byte katakana before a tab", "0xB1 TAB x LF", 0, 0, "0xB1 TAB TAB x LF"},
    {"a form feed before a tab", "0x0C TAB x LF", 0, 0, "0x0C TAB TAB x LF"},
    {"a tab after five letters stays one", "abcde TAB x LF", 0, 1, nullptr},
    {"0x0E-0x1F are ordinary", "0x0E 0x1A 0x1F TAB x", 0, 0, "0x0E 0x1A 0x1F TAB TAB x"},
    {"the worked line", "abc TAB SP d LF", 0, 0, "abc TAB TAB SP d LF"},
    // A NUL would cut the text short; the whole text is refused instead.
    {"an embedded NUL", "TAB a 0x00 TAB b", 1, 1, nullptr},
};

class TabTableTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabTableTest, GivesTheListedResultAndText) {
  const TabCase& c = GetParam();
  const std::string input = Bytes(c.input);
  std::string text = input;
  EXPECT_EQ(ConvertTabs(text, c.force), c.result);
  EXPECT_EQ(text, c.after ? Bytes(c.after) : input);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabTableTest, ::testing::ValuesIn(kTabCases), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.name)) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
});

TEST(ConvertTabs, MatchesTheTwoPassReferenceOnRandomTexts) {
  std::mt19937 rng(20261221);
  for (int i = 0; i < 40000; ++i) {
    const std::string input = reference::RandomText(rng, i % 50 == 0 ? 3000 : 120);
    for (const int force : {0, 1}) {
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
      const std::string input = reference::RandomText(rng, 400, {.not_text = i % 10 == 0});
      const auto* data = reinterpret_cast<const unsigned char*>(input.data());

      TabEngine whole(mode);
      std::string expected(TabEngine::MaxOutput(input.size()), '\0');
      char* end = whole.Feed(data, input.size(), expected.data());
      if (end != nullptr) expected.resize(whole.Finish(end) - expected.data());

      TabEngine pieces(mode);
      std::string actual;
      std::size_t at = 0;
      bool ok = true;
      while (ok && at < input.size()) {
        const std::size_t n = std::min<std::size_t>(rng() % 5, input.size() - at);
        std::string out(TabEngine::MaxOutput(n), '\0');
        char* e = pieces.Feed(data + at, n, out.data());
        ok = e != nullptr;
        if (ok) actual.append(out.data(), e);
        at += n;
      }
      ASSERT_EQ(ok, end != nullptr);
      if (!ok) continue;
      std::string tail(TabEngine::kFinishRoom, '\0');
      actual.append(tail.data(), pieces.Finish(tail.data()));
      ASSERT_EQ(actual, expected) << ::testing::PrintToString(input);
      EXPECT_EQ(pieces.changed(), whole.changed());
      EXPECT_EQ(pieces.saw_lf(), whole.saw_lf());
      EXPECT_LE(actual.size(), 2 * input.size() + 1);
    }
  }
}

}  // namespace
}  // namespace olvex
