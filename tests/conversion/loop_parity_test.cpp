// The fast loop and the plain one differ in speed only: for the same file in
// the same pieces, FileText answers the same after every piece, knows the
// file is to be written after the same piece, and writes the same bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/conversion/notation.h"
#include "tests/reference/file_passes.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex::reference {

void PrintTo(const FilePasses& run, std::ostream* os) {
  *os << "scanned " << ::testing::PrintToString(run.scanned) << ", write known after piece "
      << (run.write_known_at ? std::to_string(*run.write_known_at) : "none") << ", verdicts "
      << static_cast<int>(run.scan_verdict) << "/" << static_cast<int>(run.feed_verdict) << ", fed "
      << ::testing::PrintToString(run.fed) << (run.feed_refused ? " refused" : "") << ", finished "
      << ::testing::PrintToString(run.finished);
}

}  // namespace olvex::reference

namespace olvex {
namespace {

using reference::FilePasses;
using reference::RunFilePasses;
using testing::Bytes;

// Runs both loops and holds them to each other, and the fast one to the
// reference. Returns the fast loop's run.
FilePasses ExpectSameForBothLoops(const std::string& file, const std::vector<std::size_t>& pieces) {
  const FilePasses fast = RunFilePasses(file, pieces, EngineLoop::kFast);
  const FilePasses plain = RunFilePasses(file, pieces, EngineLoop::kPlain);
  EXPECT_EQ(fast, plain) << ::testing::PrintToString(file) << " in pieces of "
                         << ::testing::PrintToString(pieces);
  for (const EngineLoop narrower : {EngineLoop::kFastWide, EngineLoop::kFastNarrow}) {
    EXPECT_EQ(RunFilePasses(file, pieces, narrower), plain)
        << ::testing::PrintToString(file) << " in pieces of " << ::testing::PrintToString(pieces)
        << ", " << reference::LoopName(narrower);
  }
  const auto expected = reference::ConvertFileBytes(file);
  EXPECT_EQ(fast.scan_verdict == Fate::kConverted, expected.has_value())
      << ::testing::PrintToString(file);
  if (expected && !fast.feed_refused) {
    EXPECT_EQ(fast.Written(), *expected) << ::testing::PrintToString(file);
  }
  return fast;
}

// Heads that place the end of the sample, and so the first point where the
// verdict can be known, against what follows: no line end, LF lines (written
// for their line ends) and CR LF lines (written only for a change of tabs).
std::vector<std::string> Heads() {
  std::vector<std::string> heads = {""};
  for (const std::size_t size : {1000, 1023, 1024, 1030}) {
    heads.push_back(std::string(size, 'q'));
    for (const char* line : {"ab cd\n", "ab cd\r\n"}) {
      std::string head;
      while (head.size() < size) head += line;
      heads.push_back(head.substr(0, size));
    }
  }
  return heads;
}

TEST(LoopParity, TableOfFilesAfterEveryHeadInEveryPieceSize) {
  const char* const bodies[] = {
      "(empty)",
      "TAB x LF",            // a change
      "a SP b LF",           // nothing to change but the line ends
      "a SP b CR LF",        // nothing to change at all
      "SPx3 x CR LF",        // spaces that stay
      "SPx4 x CR LF",        // spaces that become a TAB
      "x TAB",               // a stretch at the very end
      "x SPx2 TAB SPx5 CR",  // an inner stretch up to a lone CR
      "TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB TAB x LF",  // long
      "TAB x LF 0x01",           // refused after the change
      "a LF 0x1A",               // refused after an LF
      "a CR LF 0x7F TAB",        // refused before the change
      "0x0E TAB x LF",           // text, but not in the sample
      "a CR CR CR LF TAB b CR",  // CR runs
      "W W TAB W SP TAB x LF",   // double-byte characters
  };
  const std::vector<std::vector<std::size_t>> piece_sizes = {
      {0}, {1}, {7}, {64}, {127, 128, 129}, {1000}, {1024}, {1025, 3}};
  std::size_t known_early = 0;
  for (const std::string& head : Heads()) {
    for (const char* body : bodies) {
      const std::string file = head + Bytes(body);
      for (const auto& pieces : piece_sizes) {
        known_early += ExpectSameForBothLoops(file, pieces).KnownEarly() ? 1 : 0;
      }
    }
  }
  EXPECT_GT(known_early, 50u);  // the table reaches the early exit
}

TEST(LoopParity, RandomFilesInRandomPieces) {
  std::mt19937 rng(4093);
  std::size_t known_early = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string file =
        i % 2 == 0
            ? reference::RandomLines(rng, 1 + rng() % 6000)
            : reference::RandomText(rng, 3000, {.not_text = i % 6 == 1, .eof_byte = i % 10 == 3});
    if (i % 3 == 0) file = std::string(rng() % 1100, 'q') + file;  // push bytes past the sample
    known_early += ExpectSameForBothLoops(file, reference::RandomPieces(rng)).KnownEarly() ? 1 : 0;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(known_early, 300u);  // the mix reaches the early exit
}

}  // namespace
}  // namespace olvex
