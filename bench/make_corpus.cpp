// Writes the benchmark corpus to a file: olvex_make_corpus FILE SIZE[K|M|G].
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/code_corpus.h"

namespace {

bool ParseSize(const std::string& text, std::size_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  const std::string unit = end;
  const unsigned shift = unit == ""    ? 0
                         : unit == "K" ? 10
                         : unit == "M" ? 20
                         : unit == "G" ? 30
                                       : 99;
  if (shift == 99) return false;
  size = static_cast<std::size_t>(value) << shift;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 0;
  if (argc != 3 || !ParseSize(argv[2], size)) {
    std::cerr << "usage: olvex_make_corpus FILE SIZE[K|M|G]\n";
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // Written in pieces, so that a corpus of any size takes little memory; each
  // piece ends with a whole line.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  olvex::bench::CodeCorpus corpus;
  std::string piece;
  bool ok = true;
  for (std::size_t left = size; ok && left > 0;) {
    const std::size_t n = left < kPiece ? left : kPiece;
    piece.clear();
    corpus.Append(piece, n);
    ok = std::fwrite(piece.data(), 1, n, file) == n;
    left -= n;
  }
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
