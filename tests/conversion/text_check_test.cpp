// A file decided in stretches cut after line ends gets the verdict that
// FileText gives the whole file.
#include "conversion/text_check.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/reference/pieces.h"

namespace olvex {
namespace {

Fate Whole(const std::string& file) {
  FileText text;
  if (!text.Scan(file.data(), file.size())) return Fate::kNotText;
  return text.Finish(nullptr);
}

// Cuts `file` at `cuts` (each just after an LF, the first past the sample)
// and feeds each stretch in pieces of `piece` bytes.
Fate InStretches(const std::string& file, const std::vector<std::size_t>& cuts, std::size_t piece) {
  // Cuts {1100, 1300} in a file of 1500 bytes give bounds {0, 1100, 1300, 1500}: the first stretch
  // goes to FileText, the two others each to a LaterStretch of their own.
  std::vector<std::size_t> bounds = {0};
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(file.size());
  FileText first;
  const bool first_ok = reference::FeedInPieces(
      bounds[1], {piece},
      [&](std::size_t at, std::size_t n) { return first.Scan(file.data() + at, n); });
  const Fate first_verdict = first_ok ? first.Finish(nullptr) : Fate::kNotText;
  bool refused = false, changed = false;
  for (std::size_t s = 1; s + 1 < bounds.size(); ++s) {
    LaterStretch later;
    const char* stretch = file.data() + bounds[s];
    const bool ok = reference::FeedInPieces(
        bounds[s + 1] - bounds[s], {piece},
        [&](std::size_t at, std::size_t n) { return later.Scan(stretch + at, n); });
    refused = refused || !ok;
    // Finish is asked only of a stretch that was not refused; a refusal decides the whole file
    // anyway.
    changed = changed || (ok && later.Finish());
  }
  return CombinedVerdict(first_verdict, refused, changed);
}

// Lines that change nothing, with CR LF ends, and now and then one that
// decides the verdict.
std::string RandomFile(std::mt19937& rng, bool cr_in_sample) {
  // The last entry holds control bytes and is kept out of the sample, where lines are drawn from
  // the first five only; past the sample all six are used.
  static const char* const kQuiet[] = {"int x = 1;", "  y", "abcde\tz", "a  b", "", "\x0e\x1f"};
  // The NUL is built by count, because a string made from the literal "\0" would be empty.
  static const std::string kLoud[] = {"\tx\n", "    y\r\n", std::string(1, '\0'), "\x1a", "x\r\r\n",
                                      "z\n",   "\x01",      "abc \t d\r\n",       "\r",   "  \t",
                                      "\xff"};
  std::string file;
  const std::string end = cr_in_sample ? "\r\n" : "\n";
  while (file.size() < FileText::kSampleSize + 40) file += std::string(kQuiet[rng() % 5]) + end;
  const std::size_t size = file.size() + rng() % 600;
  while (file.size() < size) {
    // About one step in 40 adds a loud piece, so a file gets few or none and a single one can
    // settle its verdict.
    if (rng() % 40 == 0) {
      file += kLoud[rng() % std::size(kLoud)];
    } else {
      file += std::string(kQuiet[rng() % std::size(kQuiet)]) + "\r\n";
    }
  }
  return file;
}

TEST(TextCheck, StretchesCutAfterLineEndsDecideAsTheWholeFile) {
  std::mt19937 rng(20261222);
  std::map<Fate, int> verdicts;
  for (int round = 0; round < 400; ++round) {
    const std::string file = RandomFile(rng, round % 4 != 0);
    const Fate whole = Whole(file);
    ++verdicts[whole];
    std::vector<std::size_t> line_starts;
    // An LF at or past the sample size puts the cut beyond the whole sample. An LF that is the
    // file's last byte is left out, as a cut there would leave an empty last stretch.
    for (std::size_t i = FileText::kSampleSize; i + 1 < file.size(); ++i) {
      if (file[i] == '\n') line_starts.push_back(i + 1);
    }
    if (line_starts.empty()) continue;
    // The step keeps this to at most eight first cuts: 50 line starts give a step of 7 and the
    // cuts 0, 7, up to 49.
    for (std::size_t c = 0; c < line_starts.size(); c += 1 + line_starts.size() / 8) {
      const std::size_t second = line_starts[(c + rng() % line_starts.size()) % line_starts.size()];
      std::vector<std::size_t> cuts = {line_starts[c]};
      // The second cut is drawn from all line starts and kept only when it lies past the first, so
      // the bounds stay in rising order and both two and three stretches are tried.
      if (second > cuts[0]) cuts.push_back(second);
      // Pieces of 7 bytes split lines and CR LF pairs, so state must carry from one Scan to the
      // next; the large size hands over each stretch whole.
      for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 16}) {
        ASSERT_EQ(InStretches(file, cuts, piece), whole)
            << "round " << round << ", cut at " << cuts[0] << ", piece " << piece;
      }
    }
  }
  // Each verdict came up often enough for the comparison to mean something.
  for (const Fate verdict : {Fate::kConverted, Fate::kNotText, Fate::kNothingToChange}) {
    EXPECT_GT(verdicts[verdict], 40) << static_cast<int>(verdict);
  }
}

TEST(TextCheck, CombinedVerdictTable) {
  using V = Fate;
  struct Case {
    V first;
    bool refused, changed;
    V want;
  };
  // A refusal in any stretch outranks a change: the second row was already to be converted and
  // still ends as not text. Without a refusal, one changed stretch is enough.
  const Case cases[] = {
      {V::kNotText, false, true, V::kNotText},
      {V::kConverted, true, false, V::kNotText},
      {V::kNothingToChange, true, true, V::kNotText},
      {V::kConverted, false, false, V::kConverted},
      {V::kNothingToChange, false, true, V::kConverted},
      {V::kNothingToChange, false, false, V::kNothingToChange},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CombinedVerdict(c.first, c.refused, c.changed), c.want)
        << static_cast<int>(c.first) << c.refused << c.changed;
  }
}

}  // namespace
}  // namespace olvex
