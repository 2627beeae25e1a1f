/*
 * Builds text by drawing tokens from a seeded generator. Appending asks for one line at a time in
 * a reused buffer; a line draws its length and indent, then a body fills the rest and is cut to
 * fit. These draws share one running state, so adding, dropping or reordering a single draw, or
 * resizing a table, can change all the text that follows.
 */
#include "bench/code_corpus.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace olvex::bench {
namespace {

constexpr std::array<std::string_view, 24> kWords = {
    "if",    "return", "const", "int",   "auto",   "for",    "while", "std::size_t",
    "count", "value",  "next",  "i",     "buffer", "result", "data",  "size",
    "end",   "begin",  "out",   "state", "column", "line",   "true",  "nullptr"};
constexpr std::array<std::string_view, 14> kSigns = {"=", "==", "+", "-", "*", "<", "&&",
                                                     "(", ")",  "{", "}", ";", ",", "->"};
// Double-byte characters of code page 932, as in a Japanese comment.
constexpr std::array<std::string_view, 6> kKanji = {"\x95\xCF", "\x8A\xB7", "\x83\x5E",
                                                    "\x83\x75", "\x82\xF0", "\x82\xB7"};

}  // namespace

// SplitMix64: the same sequence on every system and compiler.
std::uint64_t CodeCorpus::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void CodeCorpus::Body(std::string& line, std::size_t length) {
  const std::size_t start = line.size();
  const bool comment = Below(100) < 8;
  // Drawn only for a comment, as && stops early: about 3 in 100 bodies may hold double-byte
  // characters.
  const bool kanji = comment && Below(100) < 40;
  while (line.size() - start < length) {
    const std::uint64_t pick = Below(100);
    if (pick < 55) {
      line += kWords[Below(kWords.size())];
    } else if (pick < 80) {
      line += kSigns[Below(kSigns.size())];
    } else if (pick < 90) {
      // Written without leading zeros: 7 gives "7" and 405 gives "405".
      const std::uint64_t number = Below(1000);
      if (number >= 100) line += static_cast<char>('0' + number / 100);
      if (number >= 10) line += static_cast<char>('0' + number / 10 % 10);
      line += static_cast<char>('0' + number % 10);
    } else if (kanji) {
      for (std::uint64_t n = 1 + Below(4); n > 0; --n) line += kKanji[Below(kKanji.size())];
    } else {
      line += "\"text\"";
    }
    line += ' ';
    // An aligned trailing comment: an inner run of whitespace with a TAB.
    if (comment && line.size() - start > length / 2) {
      line += '\t';
      line += "// ";
      while (line.size() - start < length) {
        line += kWords[Below(kWords.size())];
        line += ' ';
      }
    }
  }
  // The last token may overshoot, so the body is cut to its exact length; a length of 0 skips the
  // loop and leaves the line as it was.
  line.resize(start + length);
  // Never end on half a double-byte character.
  if (length > 0 && static_cast<unsigned char>(line.back()) >= 0x80) line.back() = 'x';
}

void CodeCorpus::Line(std::string& line) {
  line.clear();
  const std::uint64_t kind = Below(100);
  std::size_t length = 0;
  if (kind < 60) {
    length = 1 + Below(100);
    const std::uint64_t depth = Below(100);
    const std::size_t tabs = depth < 50 ? 1 : depth < 80 ? 2 : depth < 95 ? 3 : 4;
    // Capped at the length, so that the subtraction before the body cannot wrap below zero: a
    // length of 2 with 3 tabs drawn gets 2 tabs and an empty body.
    line.append(std::min(tabs, length), '\t');
  } else {
    length = Below(101);
    // Some lines are indented by spaces: continuations and comment blocks.
    if (kind < 70 && length > 0) line.append(std::min<std::size_t>(length, 1 + Below(8)), ' ');
  }
  Body(line, length - line.size());
  line += '\n';
}

void CodeCorpus::Append(std::string& out, std::size_t size) {
  const std::size_t goal = out.size() + size;
  while (out.size() < goal) {
    Line(line_);
    const std::size_t room = goal - out.size();
    // A 40-byte line with 10 bytes of room keeps 9 and gets an LF. The room is at least 1 here, as
    // the loop runs only below the goal.
    if (line_.size() > room) {
      line_.resize(room);
      line_.back() = '\n';
      if (room >= 2 && static_cast<unsigned char>(line_[room - 2]) >= 0x80) line_[room - 2] = 'x';
    }
    out += line_;
  }
}

std::string MakeCodeCorpus(std::size_t size, std::uint64_t seed) {
  std::string text;
  text.reserve(size);
  CodeCorpus(seed).Append(text, size);
  return text;
}

}  // namespace olvex::bench
