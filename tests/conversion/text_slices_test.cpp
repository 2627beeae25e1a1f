/*
 * Checks that a text converted in slices comes out with the same result and the same bytes as when
 * one engine converts it whole. The places of the cuts are tested first on their own.
 * ConvertInSlices then runs over texts built to be awkward at slice borders and over random ones,
 * with varying threads, slices and piece sizes, against the reference conversion. A text of
 * several megabytes makes ConvertTabs do the splitting itself, compared with a single plain
 * TabEngine. The choice of the thread count and the crew that runs numbered tasks are tested
 * separately at the end.
 */
#include "conversion/text_slices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion/convert.h"
#include "conversion/tab_engine.h"
#include "conversion/work_crew.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex {
namespace {

struct CutCase {
  const char* name;
  std::string text;
  unsigned slices;
  std::vector<std::size_t> starts;
};

TEST(SliceStarts, StartJustAfterTheFirstLfAtOrPastEachShare) {
  const std::string lines = "aaa\nbbb\nccc\nddd\n";  // shares of 4 bytes
  // In the second row 16 bytes in 4 slices put the shares at 4, 8 and 12. The first LFs from there
  // are at 7, 11 and 15, giving starts 8, 12 and 16; 16 is the end of the text and is dropped. In
  // the third row the shares at 4 and 8 both find the LF at 8, so the start 9 is kept once.
  const CutCase cases[] = {
      {"one slice", lines, 1, {0}},
      {"lines of a share each", lines, 4, {0, 8, 12}},
      {"an LF right at a share", "abc\ndefg\nhij\n", 3, {0, 9}},
      {"no LF", std::string(100, 'x'), 4, {0}},
      {"a line across several shares", std::string(70, 'x') + "\nab\ncd\n", 8, {0, 71}},
      {"CR alone ends no slice", "ab\rcd\ref\rgh\n", 4, {0}},
      {"the last LF at the end", std::string(11, 'x') + "\n", 2, {0}},
      {"empty text", "", 8, {0}},
      {"more slices than bytes", "\n\n\n", 8, {0, 1, 2}},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(SliceStarts(c.text, c.slices), c.starts) << c.name;
  }
}

TEST(SliceStarts, EverySliceButTheFirstStartsAfterAnLfAndNoneIsEmpty) {
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = reference::RandomText(rng, 600);
    const unsigned slices = 1 + rng() % 12;
    const std::vector<std::size_t> starts = SliceStarts(text, slices);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0], 0u);
    // There may be fewer slices than asked for, since shares that find the same LF, or none, add
    // no start.
    EXPECT_LE(starts.size(), slices);
    for (std::size_t k = 1; k < starts.size(); ++k) {
      // Strictly rising starts, all below the text's size, mean that no slice is empty, the last
      // included.
      EXPECT_GT(starts[k], starts[k - 1]);
      EXPECT_LT(starts[k], text.size());
      EXPECT_EQ(text[starts[k] - 1], '\n');
    }
  }
}

// Texts that a small slice cuts in the places that matter.
struct TextCase {
  const char* name;
  std::string text;
};

std::vector<TextCase> SliceCases() {
  std::mt19937 rng(18);
  std::string lines = reference::RandomLines(rng, 20000);
  // Lines of 99 letters with a single TAB among them: the slices that find nothing to change must
  // still be joined with the one that does.
  std::string one_change(6000, 'x');
  for (std::size_t at = 99; at < one_change.size(); at += 100) one_change[at] = '\n';
  one_change.insert(4001, "\tz");  // a line start in one slice only
  std::string refused_last = lines;
  // The refusal is met only at the last byte, yet the whole text has to stay as it was, whatever
  // the slices before it have done.
  refused_last.back() = '\x7F';
  std::string refused_first = lines;
  refused_first[10] = '\x01';
  std::string long_line =
      "\tx\n" + std::string(9000, 'y') + "\t \t" + std::string(3000, 'z') + "\n\t\tw\n";
  // CR ends a line but never a slice, so this text stays in one slice however many are asked for.
  std::string no_lf;
  for (int i = 0; i < 800; ++i) no_lf += "\t a\r  b\r";
  std::string crlf;
  for (int i = 0; i < 1500; ++i) crlf += i % 3 == 0 ? "\t\tab\r\n" : "    cd  \t e\r\n";
  std::string lone_cr;
  // The LF followed by two CRs makes a slice cut there begin with a CR that is no part of a CR LF
  // pair.
  for (int i = 0; i < 1500; ++i) lone_cr += i % 2 == 0 ? "\tp\r" : "  q\t\n\r\r";
  std::string unchanged;
  for (int i = 0; i < 2000; ++i) unchanged += "ab c\n   d\n";
  std::string tabs_only(5000, '\t');  // twice as long converted
  std::string shrinks;
  for (int i = 0; i < 1500; ++i) shrinks += "        x\n";  // a third shorter
  return {
      {"random lines", lines},
      {"random bytes", reference::RandomText(rng, 30000, {.not_text = false})},
      {"a change in one slice", one_change},
      {"unchanged", unchanged},
      {"refused in the last slice", refused_last},
      {"refused in the first slice", refused_first},
      {"lines longer than a slice", long_line},
      {"no LF", no_lf},
      {"CR LF pairs", crlf},
      {"lone CRs", lone_cr},
      {"TABs only", tabs_only},
      {"a text that shrinks", shrinks},
      {"whitespace at the end", lines + "\n \t  "},
      {"empty", ""},
  };
}

// The threads, the pieces fed at a time and the mapping of the result's pages
// are the knobs; none may change the result or the text.
TEST(ConvertInSlices, GivesWhatOneEngineAndTheReferenceGive) {
  // The last two rows name more slices than threads, so some thread has to take several.
  const SliceWork ways[] = {
      {.threads = 2, .piece = 64, .prefault = true, .mapped_part = 5000},
      {.threads = 3, .piece = 7, .prefault = false},
      {.threads = 8, .piece = 1000, .prefault = true, .mapped_part = 1},
      {.threads = 16, .piece = 1, .prefault = true, .mapped_part = 4096},
      {.threads = 4, .piece = 500, .prefault = true},
      {.threads = 5, .piece = std::size_t{64} << 10, .prefault = false},
      // Where no thread could be started: every slice on the caller's.
      {.threads = 1, .slices = 6, .piece = 300, .prefault = true},
      {.threads = 2, .slices = 9, .piece = 64, .prefault = false},
  };
  for (const TextCase& c : SliceCases()) {
    for (const int force : {0, 1}) {
      std::string one_engine = c.text;  // below the size that is split
      const int one_result = ConvertTabs(one_engine, force);
      std::string reference = c.text;
      // The two yardsticks must agree before the slices are measured against them; otherwise a
      // mismatch further down would not tell which side is wrong.
      ASSERT_EQ(reference::ConvertTabs(reference, force), one_result) << c.name;
      ASSERT_EQ(reference, one_engine) << c.name;
      for (const SliceWork& how : ways) {
        SCOPED_TRACE(std::string(c.name) + ", force " + std::to_string(force) + ", " +
                     std::to_string(how.threads) + " threads, " + std::to_string(how.slices) +
                     " slices, pieces of " + std::to_string(how.piece));
        // The conversion works in place, so each way needs a fresh copy of the input.
        std::string text = c.text;
        EXPECT_EQ(ConvertInSlices(text, force, how), one_result);
        EXPECT_EQ(text, one_engine);
      }
    }
  }
}

TEST(ConvertInSlices, MatchesTheReferenceOnRandomTexts) {
  std::mt19937 rng(1825);
  for (int i = 0; i < 3000; ++i) {
    const std::string input = reference::RandomText(rng, 400, {.not_text = i % 4 == 0});
    const int force = i % 2;
    // Braced initialisers are evaluated from left to right, so with the fixed seed each field gets
    // the same draw on every run.
    const SliceWork how{.threads = 1 + static_cast<unsigned>(rng() % 4),
                        .slices = static_cast<unsigned>(rng() % 9),
                        .piece = 1 + rng() % 50,
                        .prefault = i % 3 == 0,
                        .mapped_part = 1 + rng() % 100};
    std::string expected = input;
    std::string actual = input;
    const int expected_result = reference::ConvertTabs(expected, force);
    ASSERT_EQ(ConvertInSlices(actual, force, how), expected_result)
        << ::testing::PrintToString(input) << " " << how.threads << " " << how.piece;
    // This holds for refused and unchanged texts too, where the reference leaves its copy alone.
    ASSERT_EQ(actual, expected) << ::testing::PrintToString(input);
  }
}

// A text large enough that ConvertTabs itself cuts it, against the plain
// byte loop of one engine over the whole.
TEST(ConvertTabs, ALargeTextConvertsAsOneEngineConvertsIt) {
  // With a single thread ConvertTabs would not split the text, and the comparison would say
  // nothing about slices.
  if (ConversionThreads(std::size_t{9} << 20) < 2) GTEST_SKIP() << "one CPU: one engine";
  std::mt19937 rng(9);
  const std::string input = reference::RandomLines(rng, std::size_t{9} << 20);
  TabEngine plain(LineEnds::kKeep, EngineLoop::kPlain);
  // Feed writes through a bare pointer, so the buffer is sized for the longest possible output
  // beforehand and cut to the real length after Finish.
  std::string expected(TabEngine::MaxOutput(input.size()), '\0');
  char* end = plain.Feed(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                         expected.data());
  ASSERT_NE(end, nullptr);
  expected.resize(static_cast<std::size_t>(plain.Finish(end) - expected.data()));

  std::string text = input;
  ASSERT_EQ(ConvertTabs(text, 0), 0);
  EXPECT_TRUE(text == expected);  // not printed: megabytes

  // A byte refused at the very end refuses it all, force or not.
  for (const int force : {0, 1}) {
    std::string refused = input;
    // Every slice but the last holds acceptable text, so this fails if any converted part is
    // stored before all slices have been accepted.
    refused.back() = '\xFF';
    const std::string before = refused;
    EXPECT_EQ(ConvertTabs(refused, force), 1);
    EXPECT_TRUE(refused == before);
  }
}

TEST(ConversionThreads, OneBelowTheSizeWorthSplitting) {
  EXPECT_EQ(ConversionThreads(0), 1u);
  EXPECT_EQ(ConversionThreads(std::size_t{1} << 20), 1u);
  // The exact count depends on the machine, so only its range is checked.
  const unsigned large = ConversionThreads(std::size_t{256} << 20);
  EXPECT_GE(large, 1u);
  EXPECT_LE(large, 8u);
}

TEST(WorkCrew, RunsEveryTaskOnceInEveryRound) {
  for (const unsigned wanted : {0u, 1u, 2u, 8u}) {
    WorkCrew crew(wanted);
    EXPECT_GE(crew.workers(), 1u);
    // Fewer workers than wanted are allowed, but asking for 0 still gives one.
    EXPECT_LE(crew.workers(), std::max(wanted, 1u));
    // One crew serves all four rounds, so anything left over from a round would show in the next.
    // The counts cover no task at all, fewer tasks than workers and many more.
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      // Tasks on several threads count here at once, hence the atomics. The two plain variables
      // below are written only by the last callback, which must run on the calling thread.
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> worker_in_range = true;
      int firsts = 0;
      std::thread::id first_on;
      crew.Run(
          count,
          [&](std::size_t i, unsigned worker) {
            runs[i].fetch_add(1);
            if (worker >= crew.workers()) worker_in_range = false;
          },
          [&] {
            ++firsts;
            first_on = std::this_thread::get_id();
          });
      // The callback runs exactly once per round, even in the round without tasks.
      EXPECT_EQ(firsts, 1);
      EXPECT_EQ(first_on, std::this_thread::get_id());
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << wanted << " " << count << " " << i;
      }
      EXPECT_TRUE(worker_in_range);
    }
  }
}

}  // namespace
}  // namespace olvex
