// Every fast loop of the tab engine this CPU has, held to the plain loop on
// texts aimed at where such loops go wrong (stress_texts.h): the same bytes
// for every piece, the same flags and verdicts, and no byte read past a
// piece or written past its room (engine_differ.h). A difference is shrunk
// to a small case and printed as code to paste into a test.
//
// By hand, for minutes: OLVEX_ENGINE_STRESS_SECONDS=600 runs the random
// cases for that long (OLVEX_ENGINE_STRESS_SEED picks their seed), and
// OLVEX_ENGINE_STRESS_LOOPS=narrow,wide,mask keeps only the loops named.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "conversion/fast_kernel.h"
#include "conversion/tab_engine.h"
#include "conversion/text_slices.h"
#include "tests/conversion/engine_differ.h"
#include "tests/conversion/guarded_pages.h"
#include "tests/conversion/stress_texts.h"
#include "tests/reference/reference.h"

namespace olvex::testing {
namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Seconds of random cases asked for by hand; 0 in the suite.
long LongSeconds() {
  const std::string seconds = Setting("OLVEX_ENGINE_STRESS_SECONDS");
  return seconds.empty() ? 0 : std::strtol(seconds.c_str(), nullptr, 10);
}

// The fast loops this CPU runs, each once: a loop asked for on lanes the
// CPU lacks runs on the next narrower ones, and is then left out, with a
// note; kFast is the widest of them again.
std::vector<LoopUnderTest> LoopsHere() {
  const struct {
    EngineLoop loop;
    FastLanes lanes;
    const char* name;
  } candidates[] = {{EngineLoop::kFastNarrow, FastLanes::kNarrow, "narrow"},
                    {EngineLoop::kFastWide, FastLanes::kWide, "wide"},
                    {EngineLoop::kFastMask, FastLanes::kMask, "mask"}};
  std::vector<LoopUnderTest> loops;
  std::string missing;
  for (const auto& candidate : candidates) {
    if (TabEngine(LineEnds::kKeep, candidate.loop).lanes() == candidate.lanes) {
      loops.push_back({candidate.loop, candidate.name});
    } else {
      missing += std::string(" ") + candidate.name;
    }
  }
  if (!missing.empty()) {
    static const bool noted = [&missing] {
      std::cout << "note: this CPU (or this build) runs no lanes of the loops" << missing
                << "; they are not tested here\n";
      return true;
    }();
    (void)noted;
  }
  const std::string only = Setting("OLVEX_ENGINE_STRESS_LOOPS");
  if (only.empty()) return loops;
  std::vector<LoopUnderTest> kept;
  for (const LoopUnderTest& loop : loops) {
    if (("," + only + ",").find("," + loop.name + ",") != std::string::npos) kept.push_back(loop);
  }
  return kept;
}

// Large enough for the long texts of the sweeps; one per test program.
EngineDiffer& Differ() {
  static EngineDiffer differ(std::size_t{1} << 20);
  return differ;
}

// The plain loop's conversion of a whole text, line ends kept.
struct PlainText {
  bool refused = false;
  std::string out;
  bool changed = false;
};
PlainText PlainConversion(const std::string& text) {
  TabEngine engine(LineEnds::kKeep, EngineLoop::kPlain);
  PlainText plain;
  plain.out.resize(TabEngine::MaxOutput(text.size()));
  char* end = engine.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          plain.out.data());
  if (end == nullptr) return {true, "", false};
  end = engine.Finish(end);
  plain.out.resize(static_cast<std::size_t>(end - plain.out.data()));
  plain.changed = engine.changed();
  return plain;
}

// Runs `c` through every loop; a failure names the case, shrunk.
bool Holds(const StressCase& c) {
  const auto fault = FindFault(Differ(), c, LoopsHere());
  if (fault) ADD_FAILURE() << *fault;
  return !fault;
}

// The same case in each of the given pieces and in both placements.
bool HoldsInPieces(const std::string& text, const std::vector<std::vector<std::size_t>>& pieces,
                   unsigned offset = 0) {
  for (const auto& sizes : pieces) {
    for (const Placement placement : {Placement{}, Placement{false, offset}}) {
      if (!Holds({text, sizes, placement})) return false;
    }
  }
  return true;
}

TEST(EngineStress, TheLoopsUnderTestAreEveryOneThisCpuHas) {
  const std::vector<LoopUnderTest> loops = LoopsHere();
  std::string names;
  for (const LoopUnderTest& loop : loops) names += " " + loop.name;
  std::cout << "fast loops held to the plain one:" << names << "\n";
  RecordProperty("loops", names);
  if (!Setting("OLVEX_ENGINE_STRESS_LOOPS").empty()) GTEST_SKIP() << "loops chosen by hand";
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
  __builtin_cpu_init();
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  const bool avx2 = bmi && __builtin_cpu_supports("avx2");
  // The mask loop lists its marks by compressing (VBMI2) and counting them.
  const bool avx512 = bmi && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
  EXPECT_EQ(loops.size(), 1u + (avx2 ? 1 : 0) + (avx512 ? 1 : 0));
#endif
}

// The harness's own tools: a guard page faults, and the fault is told,
// not fatal; otherwise a read past a piece would go unseen.
TEST(EngineStress, AGuardPageCatchesATouchEitherSide) {
#if defined(_WIN32)
  GTEST_SKIP() << "faults are not caught on Windows; a read past a piece ends the program";
#else
  GuardedPages pages(100);
  volatile unsigned char sink = 0;
  EXPECT_FALSE(CatchingFaults([&] { sink = pages.begin()[0]; }));
  EXPECT_FALSE(CatchingFaults([&] { sink = pages.end()[-1]; }));
  const auto after = CatchingFaults([&] { sink = pages.end()[0]; });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->address, reinterpret_cast<std::uintptr_t>(pages.end()));
  const auto before = CatchingFaults([&] { sink = pages.begin()[-1]; });
  ASSERT_TRUE(before);
  EXPECT_EQ(before->address, reinterpret_cast<std::uintptr_t>(pages.begin() - 1));
  EXPECT_FALSE(CatchingFaults([&] { pages.begin()[1] = 7; }));  // still usable after
  (void)sink;
#endif
}

// A fault the shrinking must keep: it ends with the bytes that make it and
// nothing else, in the simplest pieces.
TEST(EngineStress, ShrinkingKeepsTheFaultAndDropsEverythingElse) {
  const auto needs = [](const std::string& part) {
    return [part](const StressCase& c) { return c.text.find(part) != std::string::npos; };
  };
  std::mt19937 rng(3);
  std::string noise;
  for (int i = 0; i < 40; ++i) noise += LineOf(rng, 70, true);
  const StressCase big{noise + "\tx\x80\t\n" + noise, {17, 64}, {false, 9}};
  const StressCase small = Shrink(big, needs("\tx\x80\t\n"));
  EXPECT_EQ(small.text, "\tx\x80\t\n");
  EXPECT_EQ(small.pieces, std::vector<std::size_t>{0});
  EXPECT_TRUE(small.placement.end_at_guard);
  // One that needs its pieces and its place: kept.
  const auto in_pieces = [](const StressCase& c) {
    return c.pieces.size() == 1 && c.pieces[0] == 5 && c.text.size() >= 300;
  };
  const StressCase kept = Shrink({std::string(1000, 'q'), {5, 8}, {}}, in_pieces);
  EXPECT_EQ(kept.pieces, std::vector<std::size_t>{5});
  EXPECT_EQ(kept.text, std::string(300, 'a'));
}

// What a report prints must be the bytes, pasted into a test.
TEST(EngineStress, AReproducerIsTheBytesAsCode) {
  const struct {
    std::string bytes;
    const char* code;
  } cases[] = {
      {"", "std::string()"},
      {"\t x\r\n", "std::string(\"\\t x\\r\\n\")"},
      {"\x80"
       "a\x80z",
       "std::string(\"\\x80\" \"a\\x80z\")"},  // a hex digit after \x80 is its own
      {std::string(3, '\0') + "\"\\", "std::string(3, '\\x00') + \"\\\"\\\\\""},
      {std::string(20, '\t') + "y" + std::string(12, ' '),
       "std::string(20, '\\x09') + \"y\" + std::string(12, ' ')"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsCode(c.bytes), c.code);
}

// Each of the loops' edge lengths as a line after each kind of leading
// stretch, the lines one after the other so that each starts at a different
// place in the blocks, with LF and CR LF ends; whole and in pieces of edge
// sizes.
TEST(EngineStress, LinesOfEveryEdgeLengthAfterEveryLead) {
  const std::string leads[] = {"",
                               "\t",
                               "    ",
                               "\t\t\t   ",
                               " \t",
                               std::string(15, '\t'),
                               std::string(14, '\t') + " ",
                               std::string(16, ' '),
                               "\t \t \t \t \t \t \t \t \t \t",
                               std::string(40, '\t')};
  std::vector<std::size_t> lengths;
  for (const std::size_t size : EdgeSizes()) {
    if (size <= 600 || LongSeconds() > 0) lengths.push_back(size);
  }
  for (const std::string& lead : leads) {
    for (const char* end : {"\n", "\r\n"}) {
      std::string text;
      for (const std::size_t length : lengths) {
        std::string line = lead.substr(0, length);
        for (std::size_t i = line.size(); i < length; ++i) {
          line += static_cast<char>(i % 16 == 15 ? 0x82 : 'a' + i % 26);
        }
        text += line + end;
      }
      if (!HoldsInPieces(text, {{0}, {kMarkBlock}, {kMarkedBlocks * kMarkBlock}, {255, 257}}, 1))
        return;
    }
  }
}

// A text that ends at every offset of its last blocks, each end right
// before a guard page: the last lines are the fast loop's tail, on a copy
// of its own, and nothing may be read past the end.
TEST(EngineStress, TextsEndAtEveryOffsetOfTheirLastBlocks) {
  std::mt19937 rng(21);
  std::string texts[] = {FillerTo(rng, 700), "", ""};
  for (int i = 0; i < 12; ++i) texts[1] += LineOf(rng, 40 + 13 * i, true);
  for (int i = 0; i < 8; ++i)
    texts[2] += std::string(1 + i, '\t') + "x\t\x80 " + std::string(30, 'y') + "\r\n";
  for (const std::string& text : texts) {
    const std::size_t from = text.size() > 320 ? text.size() - 320 : 0;
    for (std::size_t size = from; size <= text.size(); ++size) {
      const std::string cut = text.substr(0, size);
      if (!Holds({cut, {0}, {}})) return;
      if (!Holds(
              {cut, {size > 300 ? size - 300 : 1, 0}, {false, static_cast<unsigned>(size % 64)}}))
        return;
    }
  }
}

// Lines that start at each place around the end of the first and second
// rounds of marks (64 blocks of 64 bytes from where the loop starts), of
// each kind the loop takes differently.
TEST(EngineStress, LinesStartAtTheEdgeOfARoundOfMarks) {
  const std::string lines[] = {
      "\t\tshort\n",
      std::string(200, 'L') + "\n",  // longer than the window
      "x\t  \t" + std::string(120, 'y') + "\t\tz\r\n",
      std::string(17, '\t') + "long lead\n",
      "ab\r" + std::string(60, 'c') + "\n",
      "\x80\t\xFC\t\xA3  \t\xFF\n",
      "\r\n\r\r\n\n",
  };
  std::mt19937 rng(4096);
  const std::size_t round = kMarkedBlocks * kMarkBlock;
  for (const std::size_t edge : {round, 2 * round}) {
    const std::size_t reach = LongSeconds() > 0 ? 260 : 130;
    for (std::size_t start = edge - reach; start <= edge + 2; ++start) {
      // Every place near the edge, every seventh further off.
      if (LongSeconds() == 0 && start + 20 < edge && start % 7 != 0) continue;
      const std::string head = FillerTo(rng, start);
      for (const std::string& line : lines) {
        const std::string text = head + line + line + std::string(300, 'e') + "\n";
        if (!Holds({text, {0}, {}})) return;
        if (start % 8 == 0 && !Holds({text, {start + 1, 0}, {false, 3}})) return;
      }
    }
  }
}

// Rounds in which almost every byte is marked: empty lines, lines of a
// TAB, CR LF ends, inner stretches, a line now and then of the kinds the
// loop takes another way, and one long line across the round's end. A loop
// that keeps the marks in a list of places fills it here.
TEST(EngineStress, RoundsWhereAlmostEveryByteIsMarked) {
  const std::string units[] = {"\n",     "\r\n",   "\t\n",    " \n",
                               "    \n", "a\tb\n", "\t \t\n", "\n\r\n\t\t\n"};
  const std::string breaks[] = {"", "\r\r\n", " \t  x\n", std::string(16, '\t') + "y\n", "\x0C\n"};
  const std::size_t round = kMarkedBlocks * kMarkBlock;
  for (const std::string& unit : units) {
    for (const std::string& other : breaks) {
      {
        // One place of the text against the blocks or the other, in turn.
        const std::size_t lead = (&unit - units + (&other - breaks)) % 2;
        std::string text(lead, 'p');
        for (std::size_t i = 0; text.size() < round - 40; ++i) {
          text += i % 97 == 96 ? other : unit;
        }
        text += "\tlong " + std::string(150, 'l') + "\n";
        while (text.size() < 2 * round + 300) text += unit;
        // Whole, at a guard page; and cut just before the second round.
        if (!Holds({text, {0}, {}})) return;
        if (!Holds({text, {round - 1 + lead, 0}, {false, static_cast<unsigned>(lead)}})) return;
      }
    }
  }
}

// A line of a leading stretch, a body, one stretch inside it, a body and
// its end: the stretch in every column, of each shape (those that are not
// TAB^a SPACE^b too), with the line's end right after it and around the end
// of the line's window.
TEST(EngineStress, OneInnerStretchThenTheLineEndAroundTheWindow) {
  const std::string leads[] = {"", "\t", "   ", "\t\t  ", std::string(15, '\t')};
  const std::string inners[] = {"\t",
                                "\t ",
                                "\t   ",
                                "\t    ",
                                "\t\t",
                                std::string(15, '\t'),
                                std::string(14, '\t') + " ",
                                std::string(16, '\t'),
                                "\t \t",
                                "\t" + std::string(15, ' ')};
  const std::size_t bodies[] = {0, 1, 2, 3, 5, 7, 8, 9, 16, 31, 55, 56, 63, 90, 95, 100, 105, 110};
  for (const std::string& lead : leads) {
    for (const std::string& inner : inners) {
      std::string text;
      for (const std::size_t body : bodies) {
        const std::string head = lead + std::string(body + 1, 'b') + inner;
        for (const std::size_t end_at :
             {head.size(), head.size() + 1, head.size() + 2, std::size_t{109}, std::size_t{110},
              std::size_t{111}, std::size_t{112}, std::size_t{113}}) {
          if (end_at < head.size()) continue;
          for (const char* end : {"\n", "\r\n", "\r"}) {
            const std::string line = head + std::string(end_at - head.size(), 'c') + end;
            text += line;
            // Alone, where nothing else changes, so that whether it does is seen.
            if (lead.empty() && *end == '\n' && (end_at == head.size() || end_at == 112) &&
                !Holds({line, {0}, {}})) {
              return;
            }
          }
        }
      }
      if (!Holds({text, {0}, {}})) return;
      // In pieces too, for every other shape: a piece ends in some line of each kind.
      if ((&inner - inners) % 2 == 0 && !Holds({text, {4093}, {false, 5}})) return;
    }
  }
}

// Every alignment of every piece: the loops load blocks wherever a piece
// starts.
TEST(EngineStress, EveryAlignmentOfThePieces) {
  std::mt19937 rng(64);
  std::string text;
  for (int i = 0; i < 30; ++i) text += LineOf(rng, 10 + 9 * i, i % 3 == 0);
  for (unsigned offset = 0; offset < 64; ++offset) {
    for (const auto& pieces : std::vector<std::vector<std::size_t>>{{0}, {63}, {333, 1}}) {
      if (!Holds({text, pieces, {false, offset}})) return;
    }
  }
}

// The bytes at the edges of the loops' byte classes (0x00-0x1F, 0x7E-0x80,
// 0xA2-0xA4, 0xFC-0xFF, ...) right before and after a TAB, a space and an
// LF, at the offsets around each block edge of a line.
TEST(EngineStress, BytesOfEveryClassNextToWhitespaceAtBlockEdges) {
  std::vector<unsigned char> values;
  for (unsigned v = 0; v < 0x21; ++v) values.push_back(static_cast<unsigned char>(v));
  for (unsigned v : {0x7Eu, 0x7Fu, 0x80u, 0x81u, 0x9Fu, 0xA0u, 0xA2u, 0xA3u, 0xA4u, 0xE0u, 0xFBu,
                     0xFCu, 0xFDu, 0xFEu, 0xFFu}) {
    values.push_back(static_cast<unsigned char>(v));
  }
  const std::string neighbours[] = {"\t", "\t\t", " \t", "\n\t", "  "};
  const std::size_t offsets[] = {0, 1, 14, 15, 16, 31, 32, 55, 56, 57, 63, 64, 111, 112, 127, 128};
  for (const std::string& next : neighbours) {
    for (const unsigned char value : values) {
      for (const bool before : {true, false}) {
        std::string text;
        for (const std::size_t offset : offsets) {
          std::string line = "\t" + std::string(offset, 'm');
          const std::string pair = before ? std::string(1, static_cast<char>(value)) + next
                                          : next + std::string(1, static_cast<char>(value));
          line += pair + std::string(20, 'n') + "\n";
          text += line;
        }
        if (!Holds({text, {0}, {false, static_cast<unsigned>(value % 64)}})) return;
      }
    }
  }
}

// Random cases of every kind, and the plain loop itself against the two
// passes written from the rules.
TEST(EngineStress, RandomHostileCases) {
  const long seconds = LongSeconds();
  const std::string seed_setting = Setting("OLVEX_ENGINE_STRESS_SEED");
  const unsigned seed =
      seed_setting.empty() ? 1809u
                           : static_cast<unsigned>(std::strtoul(seed_setting.c_str(), nullptr, 10));
  std::mt19937 rng(seed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t cases = 0, bytes = 0, refused_cases = 0;
  for (;; ++cases) {
    if (seconds > 0 ? std::chrono::steady_clock::now() >= until : cases >= 400) break;
    const StressCase c = RandomStressCase(rng);
    bytes += c.text.size();
    if (!Holds(c)) break;
    std::string expected = c.text;
    const bool refused = reference::ConvertTabs(expected, 1) != 0;
    const PlainText plain = PlainConversion(c.text);
    refused_cases += plain.refused ? 1 : 0;
    // The rules' two passes stop at a NUL; the engine refuses it.
    if (c.text.find('\0') != std::string::npos) continue;
    ASSERT_EQ(plain.refused, refused) << "the plain loop against the rules: " << Describe(c);
    if (!refused) {
      ASSERT_EQ(plain.out, expected) << "the plain loop against the rules: " << Describe(c);
    }
  }
  std::cout << cases << " cases (" << refused_cases << " refused), " << bytes << " bytes, seed "
            << seed << "\n";
  // Most texts go through to their end: a refusal stops every loop.
  EXPECT_LT(refused_cases * 4, cases);
}

// A text whose output grows, then shrinks to a fraction of its input, in
// runs of lines: TABs that each become two, then leading spaces, each eight
// of them one TAB or two. The loops write ahead of their output, and a piece
// that ends where the output is short of its room must not write over the
// next slice's.
std::string GrowingAndShrinkingText(std::mt19937& rng, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    const bool grow = rng() % 2 == 0;
    for (unsigned n = 5 + rng() % 60; n > 0; --n) {
      text += grow ? std::string(1 + rng() % 6, '\t') + "g\n"
                   : std::string(8 * (1 + rng() % 5), ' ') + std::string(rng() % 3, 'x') + "\n";
    }
  }
  return text;
}

// Slices that each end in a piece whose output is longer than its input
// (TABs that become two) but whose last few hundred bytes shrink (leading
// spaces): the piece is written in its slice's place, and what the loops
// write ahead of the output of those last lines must stop at the slice's
// end, where the next slice's output already stands.
TEST(EngineStress, APieceWrittenInPlaceEndsAtItsSlicesEnd) {
  for (const std::size_t grow : {3000, 3700, 5000}) {
    for (const std::size_t piece : {1100, 1550, 2600}) {
      std::string unit = "\n";
      while (unit.size() < grow) unit += "\t\t\t\t\t\tg\n";
      while (unit.size() < grow + 300) unit += std::string(40, ' ') + "\n";
      std::string text;
      for (int k = 0; k < 6; ++k) text += unit;
      const PlainText plain = PlainConversion(text);
      ASSERT_FALSE(plain.refused);
      for (const unsigned threads : {2u, 3u, 6u}) {
        std::string sliced = text;
        const SliceWork how{.threads = threads, .slices = 6, .piece = piece, .prefault = false};
        ASSERT_EQ(ConvertInSlices(sliced, 0, how), 0);
        ASSERT_TRUE(sliced == plain.out) << "units of " << unit.size() << " bytes, pieces of "
                                         << piece << ", " << threads << " threads";
      }
    }
  }
}

// ConvertTabs, whole and in slices on threads of their own, against the
// plain loop: a slice starts after an LF anywhere in the blocks.
TEST(EngineStress, ConvertTabsWholeAndInSlicesIsThePlainLoopsText) {
  std::mt19937 rng(88);
  for (int i = 0; i < 90; ++i) {
    StressCase c = RandomStressCase(rng);
    if (i % 3 == 0) c.text = GrowingAndShrinkingText(rng, 1 + rng() % 20000);
    const PlainText plain = PlainConversion(c.text);
    const std::string& expected = plain.refused ? c.text : plain.out;
    for (const int force : {0, 1}) {
      const bool written = !plain.refused && (force == 1 || plain.changed);
      std::string whole = c.text;
      ASSERT_EQ(ConvertTabs(whole, force), written ? 0 : 1) << Describe(c);
      ASSERT_EQ(whole, written ? expected : c.text) << Describe(c);
      const SliceWork how{.threads = 2 + static_cast<unsigned>(rng() % 3),
                          .slices = 1 + static_cast<unsigned>(rng() % 9),
                          .piece = EdgeSizes()[rng() % EdgeSizes().size()],
                          .prefault = i % 2 == 0,
                          .mapped_part = 1 + rng() % 5000};
      std::string sliced = c.text;
      ASSERT_EQ(ConvertInSlices(sliced, force, how), written ? 0 : 1) << Describe(c);
      ASSERT_EQ(sliced, whole) << Describe(c) << "\n  in " << how.slices << " slices, pieces of "
                               << how.piece;
    }
  }
}

}  // namespace
}  // namespace olvex::testing
