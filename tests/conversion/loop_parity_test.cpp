// The fast loop and the plain one differ in speed only: for the same file in
// the same pieces, FileText answers the same after every piece, knows the
// file is to be written after the same piece, and writes the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "conversion/file_text.h"
#include "tests/conversion/notation.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"

namespace olvex {
namespace {

using testing::Bytes;

// Everything FileText tells its caller about one file, piece by piece.
struct FileRun {
  std::vector<bool> scanned;                  // Scan's answer for each piece, up to a refusal
  std::optional<std::size_t> write_known_at;  // the piece after which WriteKnown first holds
  TextVerdict scan_verdict = TextVerdict::kNotText;
  std::vector<std::string> fed;  // Feed's output for each piece, up to a refusal
  bool feed_refused = false;
  TextVerdict feed_verdict = TextVerdict::kNotText;
  std::string finished;  // what Finish wrote

  bool operator==(const FileRun&) const = default;
};

void PrintTo(const FileRun& run, std::ostream* os) {
  *os << "scanned " << ::testing::PrintToString(run.scanned) << ", write known after piece "
      << (run.write_known_at ? std::to_string(*run.write_known_at) : "none") << ", verdicts "
      << static_cast<int>(run.scan_verdict) << "/" << static_cast<int>(run.feed_verdict) << ", fed "
      << ::testing::PrintToString(run.fed) << (run.feed_refused ? " refused" : "") << ", finished "
      << ::testing::PrintToString(run.finished);
}

// The places where `file` is cut: pieces of the given sizes in turn, 0 for
// the rest.
std::vector<std::size_t> Cuts(const std::string& file, const std::vector<std::size_t>& pieces) {
  std::vector<std::size_t> cuts = {0};
  for (std::size_t i = 0; cuts.back() < file.size(); ++i) {
    const std::size_t want = pieces[i % pieces.size()];
    const std::size_t left = file.size() - cuts.back();
    cuts.push_back(cuts.back() + (want == 0 ? left : std::min(want, left)));
  }
  return cuts;
}

// Both passes over the whole file, the first one going on after WriteKnown
// (as it does when the replacement cannot be opened) so that a refused byte
// later on is found the same way.
FileRun Run(const std::string& file, const std::vector<std::size_t>& pieces, EngineLoop loop) {
  const std::vector<std::size_t> cuts = Cuts(file, pieces);
  FileRun run;
  FileText probe(loop);
  bool text = true;
  for (std::size_t i = 0; text && i + 1 < cuts.size(); ++i) {
    text = probe.Scan(file.data() + cuts[i], cuts[i + 1] - cuts[i]);
    run.scanned.push_back(text);
    if (text && probe.WriteKnown() && !run.write_known_at) run.write_known_at = i;
  }
  run.scan_verdict = text ? probe.Finish(nullptr) : TextVerdict::kNotText;

  FileText writer(loop);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::size_t n = cuts[i + 1] - cuts[i];
    std::string out(FileText::MaxOutput(n), '\0');
    char* end = writer.Feed(file.data() + cuts[i], n, out.data());
    if (end == nullptr) {
      run.feed_refused = true;
      return run;
    }
    run.fed.emplace_back(out.data(), end);
  }
  std::string tail(TabEngine::kFinishRoom, '\0');
  char* end = tail.data();
  run.feed_verdict = writer.Finish(&end);
  run.finished.assign(tail.data(), end);
  return run;
}

std::string Written(const FileRun& run) {
  std::string written;
  for (const std::string& piece : run.fed) written += piece;
  return written + run.finished;
}

// Runs both loops and holds them to each other, and the fast one to the
// reference. Returns the fast loop's run.
FileRun ExpectSameForBothLoops(const std::string& file, const std::vector<std::size_t>& pieces) {
  const FileRun fast = Run(file, pieces, EngineLoop::kFast);
  const FileRun plain = Run(file, pieces, EngineLoop::kPlain);
  EXPECT_EQ(fast, plain) << ::testing::PrintToString(file) << " in pieces of "
                         << ::testing::PrintToString(pieces);
  const auto expected = reference::ConvertFileBytes(file);
  EXPECT_EQ(fast.scan_verdict == TextVerdict::kWrite, expected.has_value())
      << ::testing::PrintToString(file);
  if (expected && !fast.feed_refused) {
    EXPECT_EQ(Written(fast), *expected) << ::testing::PrintToString(file);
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
        const FileRun run = ExpectSameForBothLoops(file, pieces);
        if (run.write_known_at && *run.write_known_at + 1 < run.scanned.size()) ++known_early;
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
    const FileRun run = ExpectSameForBothLoops(file, reference::RandomPieces(rng));
    if (run.write_known_at && *run.write_known_at + 1 < run.scanned.size()) ++known_early;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(known_early, 300u);  // the mix reaches the early exit
}

}  // namespace
}  // namespace olvex
