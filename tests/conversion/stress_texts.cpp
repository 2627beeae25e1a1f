#include "tests/conversion/stress_texts.h"

#include <algorithm>
#include <set>

#include "conversion/fast_kernel.h"
#include "conversion/fast_lines.h"
#include "tests/reference/random_text.h"

namespace olvex::testing {
namespace {

unsigned Below(std::mt19937& rng, std::size_t n) { return static_cast<unsigned>(rng() % n); }

template <class T, std::size_t N>
const T& Pick(std::mt19937& rng, const T (&items)[N]) {
  return items[Below(rng, N)];
}

// Bytes a run of a line's body cannot hold, which the loops stop at and
// the byte loop takes: line ends of other kinds and control bytes that are
// text (but 0x0E-0x1F are not in a file's first bytes, and 0x1A is not in
// a file at all).
const std::string kStops[] = {"\r", "\r\r\n", "\x0C", "\x0B", "\x0C\t", "\r\t", "\x0B "};
const std::string kRareStops[] = {"\x1A", "\x0E", "\x1B", "\x1F", "\x1A\t"};
// Bytes that make the whole text refused: at most one a text.
const unsigned char kRefused[] = {0x00, 0x01, 0x08, 0x7F, 0xFD, 0xFE, 0xFF};
// Bytes of 0x80 and up and the edges of the byte classes, where a signed
// test of a byte goes wrong.
const unsigned char kHighs[] = {0x7E, 0x80, 0x81, 0x82, 0x9F, 0xA0, 0xA2, 0xA3,
                                0xA4, 0xB1, 0xDF, 0xE0, 0xEF, 0xFB, 0xFC, 0x20};

}  // namespace

std::vector<std::size_t> EdgeSizes() {
  const std::size_t edges[] = {
      1,
      kStretchHead,
      32,
      kLineWindow / 2,  // the two halves the window's marks are read in
      kMarkBlock,
      kLineWindow,
      kLineWindow + kStretchHead,
      kLineCopy,
      2 * kMarkBlock,
      3 * kMarkBlock,
      static_cast<std::size_t>(kFastReach),
      kFastRoom,
      4 * kMarkBlock,
      kMarkedBlocks * kMarkBlock / 2,
      kMarkedBlocks * kMarkBlock,
      kMarkedBlocks * kMarkBlock + kLineWindow,
      2 * kMarkedBlocks * kMarkBlock,
      std::size_t{1} << 16,
  };
  std::set<std::size_t> sizes;
  for (const std::size_t edge : edges) {
    for (std::size_t d = 0; d <= 4; ++d) {
      if (edge + d >= 2) sizes.insert(edge + d - 2);
    }
  }
  sizes.erase(0);
  return {sizes.begin(), sizes.end()};
}

std::string Blanks(std::mt19937& rng, std::size_t length) {
  std::string blanks;
  const unsigned mix = Below(rng, 5);
  const std::size_t split = length == 0 ? 0 : Below(rng, length + 1);
  for (std::size_t i = 0; i < length; ++i) {
    switch (mix) {
      case 0:  // TAB^a SPACE^b, the common shape
        blanks += i < split ? '\t' : ' ';
        break;
      case 1:  // spaces, then TABs
        blanks += i < split ? ' ' : '\t';
        break;
      case 2:
        blanks += i % 2 == 0 ? '\t' : ' ';
        break;
      case 3:
        blanks += '\t';
        break;
      default:
        blanks += Below(rng, 2) == 0 ? '\t' : ' ';
        break;
    }
  }
  return blanks;
}

std::string Lead(std::mt19937& rng) {
  switch (Below(rng, 4)) {
    case 0:
      return "";
    case 1:
      return Blanks(rng, Below(rng, 4));
    case 2:
      return Blanks(rng, 13 + Below(rng, 6));  // around the 16 bytes a stretch is read from
    default:
      return Blanks(rng, Below(rng, 41));
  }
}

std::string Body(std::mt19937& rng, std::size_t length, bool hostile) {
  std::string body;
  while (body.size() < length) {
    const unsigned pick = Below(rng, 100);
    if (pick < (hostile ? 6u : 1u)) {
      // Those that keep a file's first bytes text, more often.
      body += Below(rng, 4) == 0 ? Pick(rng, kRareStops) : Pick(rng, kStops);
    } else if (pick < (hostile ? 20u : 8u)) {
      // An inner stretch after a byte that may be of 0x80 and up.
      body += static_cast<char>(Pick(rng, kHighs));
      body += "\t" + Blanks(rng, Below(rng, 3) == 0 ? 12 + Below(rng, 8) : Below(rng, 4));
      if (Below(rng, 2) == 0) body += static_cast<char>(Pick(rng, kHighs));
    } else if (pick < 28) {
      body += "\x82\xA0";  // a double-byte character
    } else if (pick < 34) {
      body += static_cast<char>(Pick(rng, kHighs));
    } else if (pick < 40) {
      body += ' ';
    } else {
      body += static_cast<char>('!' + Below(rng, 94));
    }
  }
  body.resize(length);
  return body;
}

std::string LineEnd(std::mt19937& rng) {
  const char* const ends[] = {"\n", "\n", "\n", "\n", "\r\n", "\r\n", "\r\r\n", "\r", "\n\n"};
  return Pick(rng, ends);
}

std::string LineOf(std::mt19937& rng, std::size_t length, bool hostile) {
  std::string line = Lead(rng);
  if (line.size() > length) line.resize(length);
  return line + Body(rng, length - line.size(), hostile) + LineEnd(rng);
}

std::string FillerTo(std::mt19937& rng, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    const std::size_t left = size - text.size();
    const std::size_t length = std::min<std::size_t>(left - 1, Below(rng, 60));
    text += (Below(rng, 3) == 0 && length > 0 ? "\t" : "") + std::string(length, 'f') + "\n";
  }
  text.resize(size);
  if (!text.empty()) text.back() = '\n';
  return text;
}

std::vector<std::size_t> PiecesFor(std::mt19937& rng, const std::string& text) {
  static const std::vector<std::size_t> edges = EdgeSizes();
  switch (Below(rng, 6)) {
    case 0:
      return {0};
    case 1:
      return {1 + Below(rng, 7), 1 + Below(rng, 300), 1 + Below(rng, 5000)};
    case 2:
      return {edges[Below(rng, edges.size())]};
    case 3:
      return {edges[Below(rng, edges.size())], edges[Below(rng, edges.size())]};
    case 4: {
      // A cut next to a line end or a stretch, then the rest.
      if (text.empty()) return {0};
      std::size_t at = Below(rng, text.size());
      const std::size_t found = text.find_first_of(Below(rng, 2) == 0 ? "\n\r" : "\t", at);
      if (found != std::string::npos) at = found;
      return {std::max<std::size_t>(at + Below(rng, 5), 3) - 2, 0};
    }
    default:
      return reference::RandomPieces(rng);
  }
}

Placement RandomPlacement(std::mt19937& rng) {
  if (Below(rng, 2) == 0) return {};
  return {false, Below(rng, 64)};
}

StressCase RandomStressCase(std::mt19937& rng) {
  static const std::vector<std::size_t> edges = EdgeSizes();
  const auto edge_below = [&](std::size_t most) {
    std::size_t size = edges[Below(rng, edges.size())];
    while (size > most) size = edges[Below(rng, edges.size())];
    return size;
  };
  StressCase c;
  const bool hostile = Below(rng, 3) == 0;
  switch (Below(rng, 7)) {
    case 0:  // lines of lengths around the edges, one after the other
      for (unsigned n = 1 + Below(rng, 40); n > 0; --n) {
        c.text += LineOf(rng, Below(rng, 4) == 0 ? Below(rng, 30) : edge_below(600), hostile);
      }
      break;
    case 1: {  // a line that starts at, or crosses, the edge of a round of marks
      const std::size_t round = kMarkedBlocks * kMarkBlock * (1 + Below(rng, 2));
      c.text = FillerTo(rng, round - Below(rng, 140) + Below(rng, 3));
      c.text += LineOf(rng, edge_below(400), hostile) + LineOf(rng, edge_below(300), hostile);
      break;
    }
    case 2:  // lines of lengths around the edges from any place in the first round
      c.text = FillerTo(rng, 1 + Below(rng, 300));
      for (unsigned n = 2 + Below(rng, 30); n > 0; --n)
        c.text += LineOf(rng, edge_below(300), hostile);
      break;
    case 3:  // long and odd stretches, leading and inner
      for (unsigned n = 1 + Below(rng, 20); n > 0; --n) {
        std::string line = Blanks(rng, edge_below(70));
        line += Body(rng, Below(rng, 20), hostile) + "\t" + Blanks(rng, edge_below(40));
        c.text += line + Body(rng, Below(rng, 90), hostile) + LineEnd(rng);
      }
      break;
    case 4:
      c.text = reference::RandomLines(rng, 1 + Below(rng, 9000));
      break;
    case 5:  // short lines, nearly every byte one the loops look at
      while (c.text.size() < 1000 + Below(rng, 9000)) {
        c.text += Below(rng, 50) == 0 ? LineOf(rng, edge_below(300), hostile)
                                      : Blanks(rng, Below(rng, 3)) +
                                            Body(rng, Below(rng, 3), hostile) + LineEnd(rng);
      }
      break;
    default:
      c.text =
          reference::RandomText(rng, 3000, {.not_text = Below(rng, 8) == 0, .eof_byte = hostile});
      break;
  }
  // Now and then one byte that refuses the text, mostly late in it.
  if (Below(rng, 6) == 0 && !c.text.empty()) {
    const std::size_t at = c.text.size() - 1 - Below(rng, c.text.size()) * Below(rng, 4) / 4;
    c.text[at] = static_cast<char>(Pick(rng, kRefused));
  }
  // Ends anywhere in the last blocks.
  if (Below(rng, 2) == 0 && !c.text.empty())
    c.text.resize(c.text.size() - Below(rng, std::min<std::size_t>(c.text.size(), 300)));
  c.pieces = PiecesFor(rng, c.text);
  c.placement = RandomPlacement(rng);
  return c;
}

}  // namespace olvex::testing
