// Texts aimed at where the engine's fast loops could go wrong: lines and
// pieces of lengths around every block and window edge of those loops,
// leading and inner stretches of every mix, the bytes they stop at (line
// ends, lone CRs, bytes that are not text, bytes of 0x80 and up next to
// whitespace), lines that start at the edge of a round of marks, and texts
// that end anywhere in their last blocks.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/conversion/engine_differ.h"

namespace olvex::testing {

// Sizes around each edge of the fast loops (its blocks, its line window, its
// copies, its reach and room, its rounds of marks), a few either side, and
// around powers of two; sorted.
std::vector<std::size_t> EdgeSizes();

// A leading stretch of `length` TABs and spaces, in one of several mixes:
// TABs then spaces, spaces then TABs, alternating, random.
std::string Blanks(std::mt19937& rng, std::size_t length);
// A line's leading stretch of 0 to 40 bytes.
std::string Lead(std::mt19937& rng);
// `length` bytes of a line's body: mostly ordinary, with inner stretches,
// bytes of 0x80 and up (next to TABs too), and now and then a byte the
// loops stop at. `hostile` makes those common.
std::string Body(std::mt19937& rng, std::size_t length, bool hostile);
// LF mostly; CR LF, CR CR LF, a lone CR, LF LF.
std::string LineEnd(std::mt19937& rng);
// A line whose bytes before its end number `length` (lead included).
std::string LineOf(std::mt19937& rng, std::size_t length, bool hostile);
// Short plain lines up to exactly `size` bytes, the last ending in LF.
std::string FillerTo(std::mt19937& rng, std::size_t size);

// Sizes of pieces for `text`: the whole, random ones, sizes around edges,
// or a cut near a chosen place.
std::vector<std::size_t> PiecesFor(std::mt19937& rng, const std::string& text);
Placement RandomPlacement(std::mt19937& rng);

// One case of one of the kinds above.
StressCase RandomStressCase(std::mt19937& rng);

}  // namespace olvex::testing
