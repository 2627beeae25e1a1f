// The fast loops (16 bytes at a time, ordinary runs copied whole, the
// refusal-only first pass) against the plain byte loop and the two-pass
// reference, on inputs shaped to reach them: long lines, whitespace runs
// and line ends at every offset around block edges, every byte value there,
// and pieces that end anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "conversion/file_text.h"
#include "conversion/refused_bytes.h"
#include "conversion/tab_engine.h"
#include "tests/reference/file_passes.h"
#include "tests/reference/pieces.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex {
namespace {

using reference::kFastLoops;
using reference::LoopName;
using reference::RandomLines;
using reference::RandomPieces;

struct EngineRun {
  bool refused = false;
  std::string out;
  bool changed = false;
  bool saw_lf = false;

  bool operator==(const EngineRun&) const = default;
};

void PrintTo(const EngineRun& run, std::ostream* os) {
  *os << (run.refused ? "refused" : ::testing::PrintToString(run.out)) << " changed=" << run.changed
      << " lf=" << run.saw_lf;
}

constexpr char kCanary = '\x5A';

// Feeds `input` in pieces of the given sizes (cycled; 0 means the rest).
// Each piece's output goes to a buffer of exactly MaxOutput(n) bytes followed
// by canaries, which must survive: writing ahead stays inside the room.
// Reading ahead must stay inside the piece; the sanitizer build checks that.
EngineRun Convert(const std::string& input, LineEnds mode, EngineLoop loop,
                  const std::vector<std::size_t>& pieces = {0}) {
  TabEngine engine(mode, loop);
  EngineRun run;
  const bool fed =
      reference::FeedInPieces(input.size(), pieces, [&](std::size_t at, std::size_t n) {
        // A piece of its own, so that the sanitizers see any read past it.
        const std::vector<unsigned char> piece(input.begin() + at, input.begin() + at + n);
        std::string buffer(TabEngine::MaxOutput(n) + 64, kCanary);
        char* end = engine.Feed(piece.data(), n, buffer.data());
        EXPECT_EQ(buffer.substr(TabEngine::MaxOutput(n)), std::string(64, kCanary))
            << "wrote past the room of a piece of " << n;
        if (end == nullptr) return false;
        run.out.append(buffer.data(), end);
        return true;
      });
  if (!fed) {
    run.refused = true;
    return run;
  }
  std::string tail(TabEngine::kFinishRoom, '\0');
  run.out.append(tail.data(), engine.Finish(tail.data()));
  run.changed = engine.changed();
  run.saw_lf = engine.saw_lf();
  return run;
}

// The tests hold every fast loop this CPU runs to the plain one; none may be
// left out unseen (as one would be if its file were built without its
// flags) on a CPU that has what it needs.
TEST(FastPath, TheTestsRunEveryLaneSetThisCpuHas) {
  const auto lanes = [](EngineLoop loop) { return TabEngine(LineEnds::kKeep, loop).lanes(); };
  bool mask = false;
  bool wide = false;
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
  __builtin_cpu_init();
  wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
  mask = wide && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("popcnt");
#endif
  const FastLanes best = mask ? FastLanes::kMask : wide ? FastLanes::kWide : FastLanes::kNarrow;
  EXPECT_EQ(lanes(EngineLoop::kFast), best);
  EXPECT_EQ(lanes(EngineLoop::kFastMask), best);
  EXPECT_EQ(lanes(EngineLoop::kFastWide), wide ? FastLanes::kWide : FastLanes::kNarrow);
  EXPECT_EQ(lanes(EngineLoop::kFastNarrow), FastLanes::kNarrow);
  EXPECT_EQ(TabEngine(LineEnds::kKeep, EngineLoop::kFast).wide(), wide);
  EXPECT_FALSE(TabEngine(LineEnds::kKeep, EngineLoop::kFastNarrow).wide());
  const char* tested = mask   ? "16-byte (SSE2), 32-byte (AVX2) and 64-byte (AVX-512)"
                       : wide ? "16-byte (SSE2) and 32-byte (AVX2)"
                              : "16-byte (SSE2)";
  RecordProperty("fast_lanes", tested);
  std::cout << "fast loops tested: " << tested << " blocks\n";
}

TEST(FastPath, MatchesThePlainLoopOnLongLinesInAnyPieces) {
  std::mt19937 rng(1601);
  for (int i = 0; i < 2000; ++i) {
    const std::string input = RandomLines(rng, 1 + rng() % 3000);
    const auto pieces = RandomPieces(rng);
    for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
      const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
      for (const EngineLoop fast : kFastLoops) {
        ASSERT_EQ(Convert(input, mode, fast, pieces), plain)
            << ::testing::PrintToString(input) << (mode == LineEnds::kKeep ? " keep" : " file")
            << ", " << LoopName(fast);
      }
    }
    // And the plain loop against the two passes, literally.
    std::string expected = input;
    const int result = reference::ConvertTabs(expected, 1);
    const EngineRun plain = Convert(input, LineEnds::kKeep, EngineLoop::kPlain);
    ASSERT_EQ(plain.refused, result == 1);
    if (!plain.refused) {
      ASSERT_EQ(plain.out, expected) << ::testing::PrintToString(input);
    }
  }
}

// Every byte value at the offsets around the edges of the first blocks of a
// line, after each kind of start: the byte decides where the fast loop stops
// and what it does.
TEST(FastPath, EveryByteValueAtEveryOffsetNearBlockEdges) {
  const std::string starts[] = {"", "\t", "\t\t\t", "  ", "\t \t", "x", "abc\t", "ab  \t "};
  const std::string body(210, 'q');
  for (const std::string& start : starts) {
    for (std::size_t offset = 0; offset < 200; ++offset) {
      if (offset > 3 && offset % 16 > 1 && offset % 16 < 15) continue;
      for (int value = 0; value < 256; ++value) {
        std::string input = start + body;
        input[start.size() + offset] = static_cast<char>(value);
        input += "\n\tz\n";
        for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
          const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
          for (const EngineLoop fast : kFastLoops) {
            ASSERT_EQ(Convert(input, mode, fast), plain)
                << ::testing::PrintToString(input) << ", " << LoopName(fast);
          }
        }
      }
    }
  }
}

// Every whitespace run of up to 9 bytes (each byte TAB or SPACE), at the
// start of a line and inside one after each column remainder, followed by
// the kinds of bytes that end a run.
TEST(FastPath, EveryShortWhitespaceRunInEveryColumn) {
  const std::string after[] = {"x", "\n", "\r\n", "\r", "\x01"};
  for (unsigned length = 1; length <= 9; ++length) {
    for (unsigned bits = 0; bits < (1u << length); ++bits) {
      std::string run;
      for (unsigned i = 0; i < length; ++i) run += (bits >> i & 1) != 0 ? '\t' : ' ';
      for (unsigned column = 0; column < 9; ++column) {
        for (const std::string& tail : after) {
          const std::string line = std::string(column, 'w') + run + tail;
          // Long enough around it that the fast loop is the one to meet it.
          const std::string input = std::string(70, 'a') + "\n" + line + std::string(70, 'b');
          for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
            const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
            for (const EngineLoop fast : kFastLoops) {
              ASSERT_EQ(Convert(input, mode, fast), plain)
                  << ::testing::PrintToString(input) << ", " << LoopName(fast);
            }
          }
        }
      }
    }
  }
}

// The rounds of the fast loop that read and write the most: a full block
// of leading whitespace, a body up to a block pair, then a long inner run,
// with the end of a piece at every distance from them.
TEST(FastPath, WorstCaseRoundsStayInsideTheirPieceAndRoom) {
  const std::string leads[] = {std::string(15, '\t'), std::string(14, '\t') + " ", " \t\t\t"};
  for (const std::string& lead : leads) {
    for (std::size_t body = 0; body <= 33; ++body) {
      for (const std::size_t inner : {1, 14, 15}) {
        const std::string line = lead + std::string(body, 'x') + std::string(inner, '\t') + "y\n";
        const std::string input = line + line + line;
        for (std::size_t piece = 40; piece <= 140; ++piece) {
          for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
            const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
            for (const EngineLoop fast : kFastLoops) {
              ASSERT_EQ(Convert(input, mode, fast, {piece}), plain)
                  << ::testing::PrintToString(input) << " in pieces of " << piece << ", "
                  << LoopName(fast);
            }
          }
        }
      }
    }
  }
}

// The last bytes of each piece run through the fast loop on a copy with
// TABs after it; whatever stands at the end of a piece, and whatever the
// next piece begins with, the result must be the plain loop's. Every split
// of texts that hold each kind of stretch, line end and stop byte, near the
// edges of the blocks and of the fast loop's reach.
TEST(FastPath, EveryEndOfAPieceInItsLastBytes) {
  const std::string parts[] = {
      "\t",       "\t\t", "\t \t",    "  ",   "   \t",  "\r",
      "\r\n",     "\n",   "\n\t",     "x\t",  "x\t   ", "\r\r\n",
      "\n\n",     "\x0C", "\x82\xA0", "\x1A", "\x7F",   std::string(1, '\0'),
      "\t \t  \t"};
  for (const std::string& part : parts) {
    const std::string long_run = std::string(15, '\t') + part + std::string(17, ' ');
    const std::string input = std::string(70, 'a') + part + "\n" + part + "b" + part + "c\n" +
                              std::string(50, 'd') + long_run + "e" + part;
    for (std::size_t split = 0; split <= input.size(); ++split) {
      for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
        // Pieces of `split` bytes, then the rest; 0 would be the whole text.
        const std::vector<std::size_t> pieces = {split == 0 ? input.size() : split, input.size()};
        const EngineRun plain = Convert(input, mode, EngineLoop::kPlain, pieces);
        for (const EngineLoop fast : kFastLoops) {
          ASSERT_EQ(Convert(input, mode, fast, pieces), plain)
              << ::testing::PrintToString(input) << " split at " << split
              << (mode == LineEnds::kKeep ? " keep" : " file") << ", " << LoopName(fast);
        }
      }
    }
  }
}

// Lines of every length after each kind of leading stretch, one after the
// other, so that a line end falls at every distance from where the loop's
// window of 64 bytes (two blocks of 32, four of 16) starts, at its last byte
// and one past it, and a body fills a window exactly; with LF and CR LF ends,
// whole and in pieces that end anywhere in them.
TEST(FastPath, LineEndsAtEveryDistanceFromTheWindow) {
  const std::string leads[] = {"", "\t", "\t\t\t", "   ", "    ", "\t  ", " \t", "\t\t\t\t\t\t\t"};
  for (const std::string& lead : leads) {
    for (const char* line_end : {"\n", "\r\n"}) {
      std::string input;
      for (std::size_t body = 0; body <= 200; ++body) {
        input += lead + std::string(body, static_cast<char>('a' + body % 26)) + line_end;
      }
      for (const std::vector<std::size_t>& pieces :
           std::vector<std::vector<std::size_t>>{{0}, {64}, {127}, {128}, {129}, {4096}}) {
        for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
          const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
          for (const EngineLoop fast : kFastLoops) {
            ASSERT_EQ(Convert(input, mode, fast, pieces), plain)
                << "lead " << ::testing::PrintToString(lead) << ", end "
                << ::testing::PrintToString(line_end) << ", pieces of " << pieces[0] << ", "
                << LoopName(fast);
          }
        }
      }
    }
  }
}

// The fast loop marks the text 64 bytes at a time from where it starts, 64
// blocks at once, and sees a line through the marks of its first 112 bytes
// (two halves of 56) and copies its body 128 bytes at a time. A TAB right
// after a byte it looks at (a TAB, an LF, ...) is left unmarked, as the loop
// stops at that byte first; what came before is carried from block to block
// and taken from the byte before the first of a run of blocks. Each kind of
// byte it decides on, and each kind of byte before a TAB, at every offset of
// a line across those edges, in lines that start at several distances before
// the end of a run of marked blocks, whole and with a piece ending just
// before, at and after it.
TEST(FastPath, EveryKindOfStopAtEveryOffsetAcrossTheMarksEdges) {
  struct Kind {
    const char* name;
    std::string bytes;
  };
  const Kind kinds[] = {
      {"LF", "\n"},
      {"CR LF", "\r\n"},
      {"CR CR LF", "\r\r\n"},
      {"a line end, then a leading stretch", "\n\t\t   "},
      {"a line end, then a leading stretch of another shape", "\n \t  \t"},
      {"a stretch inside the line", "\t  "},
      {"a stretch of 16 TABs", std::string(16, '\t')},
      {"a line end, then 17 spaces", "\n" + std::string(17, ' ')},
      {"a stretch of 15 blanks, one short of the loop's", "\t\t\t \t\t\t\t\t\t \t\t\t\t"},
      {"a byte that is not text", "\x01"},
      {"a lone CR", "\r"},
      {"a form feed", "\x0C"},
      {"0x1A", "\x1A"},
      {"TABs after a space", " \t\t"},
      {"TABs after a TAB run of 15", std::string(15, '\t') + " \t\t"},
      {"a TAB after CR LF", "\r\n\t\t"},
      {"a TAB after a lone CR", "\r\t"},
      {"a TAB after a form feed", "\x0C\t"},
      {"a TAB after a byte that is not text", "\x01\t"},
      {"a TAB after 0x1A", "\x1A\t"},
  };
  // Where the line under test starts: at the first marked block, and so that
  // it crosses the end of the first 64 marked blocks (4,096 bytes), or of 32.
  const std::size_t line_starts[] = {0, 1, 9, 1985, 2000, 2047, 4033, 4048, 4095};
  for (const Kind& kind : kinds) {
    for (const std::size_t line_start : line_starts) {
      for (std::size_t offset = 0; offset <= 140; ++offset) {
        if (offset > 3 && offset % 8 != 0 && (offset + 1) % 8 != 0 && (offset + 2) % 8 != 0) {
          continue;  // every offset near a multiple of 8: 54-58, 62-66, 110-114, 126-130, ...
        }
        std::string input;
        while (input.size() + 1 < line_start) {
          const std::size_t length = std::min<std::size_t>(line_start - input.size() - 1, 40);
          input += std::string(length, 'p') + "\n";
        }
        input.resize(line_start, 'p');
        if (line_start != 0) input.back() = '\n';
        const std::size_t at = input.size() + offset;
        input += "\t" + std::string(offset == 0 ? 0 : offset - 1, 'b') + kind.bytes +
                 std::string(150, 'c') + "\n\tz " + std::string(300, 'd') + "\n";
        for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
          for (const std::size_t piece : {std::size_t{0}, at, at + 1, at + 2}) {
            const std::vector<std::size_t> pieces = {piece, 0};
            const EngineRun plain = Convert(input, mode, EngineLoop::kPlain, pieces);
            for (const EngineLoop fast : kFastLoops) {
              ASSERT_EQ(Convert(input, mode, fast, pieces), plain)
                  << kind.name << " at " << offset << " in a line from " << line_start
                  << ", a piece of " << piece << (mode == LineEnds::kKeep ? " keep" : " file")
                  << ", " << LoopName(fast);
            }
          }
        }
      }
    }
  }
}

// Where the CPU has them, the fast loop keeps the places of its marks in a
// list, made 32 bytes at a time, and after a line it takes the slow way goes
// on from the first place past that line: runs of marked bytes that fill
// half a block, a block and more, then lines of each kind, at places around
// a run of marked blocks' start and end, and lines after a line that runs
// past the marks and has them made again.
TEST(FastPath, DenseMarksAndTheLinesAfterThem) {
  const std::string marked[] = {"\n", "\r\n", "\x0C", "\r", "\n\t", "\t\n", "\r\t"};
  const std::size_t counts[] = {1, 31, 32, 33, 64, 65, 130};
  const std::string lines_after[] = {"\tx\n",
                                     "  \ty  \n",
                                     "a\tb\tc\n",
                                     std::string(300, 'l') + "\n\tm\n",
                                     "\t\t\tz\r\n",
                                     "\n\n\n\tw\n",
                                     std::string(4200, 'n') + "\t\n\t  v\n"};
  const std::size_t starts[] = {0, 7, 31, 4064, 4090};
  for (const std::string& bytes : marked) {
    for (const std::size_t count : counts) {
      for (const std::string& after : lines_after) {
        for (const std::size_t start : starts) {
          std::string input;
          while (input.size() + 30 < start) input += "\t" + std::string(27, 'f') + "\n";
          input += std::string(start - input.size(), 'g');
          for (std::size_t i = 0; i < count; ++i) input += bytes;
          input += after;
          for (int i = 0; i < 40; ++i) input += "\t\t" + std::string(i * 3 % 50, 'h') + "\n";
          for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
            const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
            for (const EngineLoop fast : kFastLoops) {
              ASSERT_EQ(Convert(input, mode, fast), plain)
                  << count << " of " << ::testing::PrintToString(bytes) << " from " << start
                  << ", then " << ::testing::PrintToString(after.substr(0, 12))
                  << (mode == LineEnds::kKeep ? " keep" : " file") << ", " << LoopName(fast);
            }
          }
        }
      }
    }
  }
}

// Whitespace runs around the sizes the fast loop measures at once (16 bytes)
// and the sizes of its blocks, at the start of a line and inside one, of
// TABs, of spaces and of both; the loop hands the long ones to the byte loop
// at their first byte.
TEST(FastPath, VeryLongWhitespaceRuns) {
  const std::size_t lengths[] = {15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000};
  for (const std::size_t n : lengths) {
    std::string mixed;
    for (std::size_t i = 0; i < n; ++i) mixed += i % 3 == 0 ? ' ' : '\t';
    for (const std::string& run :
         {std::string(n, '\t'), std::string(n, ' '), mixed, std::string(n - 1, '\t') + ' '}) {
      const std::string line_of_run = run + "x\n" + "ab" + run + "y\n" + run + "\n";
      const std::string input =
          std::string(100, 'p') + "\n" + line_of_run + line_of_run + std::string(150, 'q') + "\n";
      std::string expected = input;
      ASSERT_EQ(reference::ConvertTabs(expected, 1), 0);
      for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
        const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
        if (mode == LineEnds::kKeep) {
          ASSERT_EQ(plain.out, expected) << n;
        }
        for (const EngineLoop fast : kFastLoops) {
          for (const std::size_t piece : {std::size_t{0}, std::size_t{100}, n}) {
            ASSERT_EQ(Convert(input, mode, fast, {piece}), plain)
                << ::testing::PrintToString(run) << " in pieces of " << piece << ", "
                << LoopName(fast);
          }
        }
      }
    }
  }
}

// A piece that ends between the CR and the LF of a pair, at every line of a
// text of CR LF lines: the CR waits for the next piece, whichever loop met it.
TEST(FastPath, APieceEndsBetweenCrAndLfAnywhere) {
  std::mt19937 rng(1310);
  std::string input;
  while (input.size() < 6000) {
    input += std::string(rng() % 4, '\t') + std::string(rng() % 90, 'r') + "\r\n";
  }
  for (std::size_t cr = input.find('\r'); cr != std::string::npos; cr = input.find('\r', cr + 1)) {
    const std::vector<std::size_t> pieces = {cr + 1, 0};
    for (const LineEnds mode : {LineEnds::kKeep, LineEnds::kFileCrLf}) {
      const EngineRun plain = Convert(input, mode, EngineLoop::kPlain);
      for (const EngineLoop fast : kFastLoops) {
        ASSERT_EQ(Convert(input, mode, fast, pieces), plain)
            << "split after the CR at " << cr << ", " << LoopName(fast);
      }
    }
  }
}

TEST(FastPath, ConvertTabsMatchesTheReferenceOnLongTexts) {
  std::mt19937 rng(77);
  for (int i = 0; i < 12; ++i) {
    // Past one piece of the conversion, so that pieces end anywhere in lines.
    const std::string input = RandomLines(rng, 70000 + rng() % 200000);
    for (const int force : {0, 1}) {
      std::string expected = input;
      std::string actual = input;
      ASSERT_EQ(ConvertTabs(actual, force), reference::ConvertTabs(expected, force));
      ASSERT_EQ(actual, expected);
    }
  }
}

// Past the size from which ConvertTabs has its result's pages mapped ahead:
// every byte of the result is still the plain loop's, and a text that
// shrinks keeps no byte of the pages mapped beyond it.
TEST(FastPath, ConvertTabsOfALargeTextIsThePlainLoopsResult) {
  std::mt19937 rng(2026);
  const std::string lines = RandomLines(rng, std::size_t{17} << 20);
  std::string shrinking;
  while (shrinking.size() < (std::size_t{17} << 20)) shrinking += "        x\n    y\n";
  const std::string* const inputs[] = {&lines, &shrinking};
  for (const std::string* input : inputs) {
    TabEngine plain(LineEnds::kKeep, EngineLoop::kPlain);
    std::string expected(TabEngine::MaxOutput(input->size()), '\0');
    char* end = plain.Feed(reinterpret_cast<const unsigned char*>(input->data()), input->size(),
                           expected.data());
    ASSERT_NE(end, nullptr);
    expected.resize(static_cast<std::size_t>(plain.Finish(end) - expected.data()));
    std::string actual = *input;
    ASSERT_EQ(ConvertTabs(actual, 1), 0);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
  }
}

TEST(FastPath, RefusedByteScanFindsEveryValueAtEveryOffset) {
  std::vector<unsigned char> buffer(200, 'a');
  for (std::size_t size = 0; size <= 130; ++size) {
    for (std::size_t offset = 0; offset < size; ++offset) {
      for (int value = 0; value < 256; ++value) {
        buffer[offset] = static_cast<unsigned char>(value);
        ASSERT_EQ(HoldsRefusedByte(buffer.data(), size), HoldsRefusedBytePlain(buffer.data(), size))
            << "size " << size << " offset " << offset << " value " << value;
      }
      buffer[offset] = 'a';
    }
  }
  const unsigned char refused[] = {0x00, 0x01, 0x08, 0x1A, 0x7F, 0xFD, 0xFE, 0xFF};
  for (const unsigned char c : refused) EXPECT_TRUE(HoldsRefusedBytePlain(&c, 1)) << int{c};
  const unsigned char kept[] = {0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x19, 0x1B, 0x20, 0x7E, 0x80, 0xFC};
  for (const unsigned char c : kept) EXPECT_FALSE(HoldsRefusedBytePlain(&c, 1)) << int{c};
}

// The first pass stops following the tabs once the file is sure to be
// written; a refused byte anywhere later must still be found.
TEST(FastPath, FirstPassFindsRefusedBytesAfterTheVerdictIsKnown) {
  std::mt19937 rng(5);
  const std::string refused = std::string("\x00\x01\x08\x1A\x7F\xFD\xFE\xFF", 8);
  for (int i = 0; i < 1000; ++i) {
    std::string file = RandomLines(rng, 1100 + rng() % 6000);
    if (i % 2 == 0) {
      file[1024 + rng() % (file.size() - 1024)] = refused[rng() % refused.size()];
    }
    const auto expected = reference::ConvertFileBytes(file);
    const std::size_t piece = 1 + rng() % 2000;
    for (const EngineLoop loop : reference::kEveryLoop) {
      const Fate verdict = reference::RunFilePasses(file, {piece}, loop).scan_verdict;
      ASSERT_EQ(verdict == Fate::kConverted, expected.has_value())
          << ::testing::PrintToString(file) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace olvex
