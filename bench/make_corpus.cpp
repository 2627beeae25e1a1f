// Writes the benchmark inputs.
//   olvex_make_corpus FILE SIZE[K|M|G]   the code-like corpus, SIZE bytes
//   olvex_make_corpus --files DIR COUNT  COUNT small files of 1-8 KiB: the
//     even ones LF text with tabs (to be converted), the odd ones CR LF text
//     without indentation (nothing to change)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/code_corpus.h"

namespace {

bool ParseSize(const std::string& text, std::size_t& size) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  const std::string unit = end;
  unsigned shift = 0;
  if (unit == "K") {
    shift = 10;
  } else if (unit == "M") {
    shift = 20;
  } else if (unit == "G") {
    shift = 30;
  } else if (!unit.empty()) {
    return false;
  }
  size = static_cast<std::size_t>(value) << shift;
  return true;
}

bool WriteFile(const std::string& name, const std::string& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

int WriteCorpus(const std::string& name, std::size_t size) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) {
    std::perror(name.c_str());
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
    std::perror(name.c_str());
    return 1;
  }
  return 0;
}

// The same lines without any whitespace before or among the first words
// that the conversion would re-express, and with CR LF line ends.
std::string AsDosWithoutIndent(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '\t' || c == ' ')) continue;
    line_start = c == '\n';
    if (c == '\n') out += '\r';
    out += c == '\t' ? ' ' : c;
  }
  return out;
}

int WriteFiles(const std::string& folder, std::size_t count) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  olvex::bench::CodeCorpus corpus;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    corpus.Append(text, 1024 + (i * 7919) % 7169);  // 1 to 8 KiB
    if (i % 2 == 1) text = AsDosWithoutIndent(text);
    const std::string name = folder + "/f" + std::to_string(100000 + i) + ".txt";
    if (!WriteFile(name, text)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = 0;
  if (argc == 4 && std::string(argv[1]) == "--files" && ParseSize(argv[3], size)) {
    return WriteFiles(argv[2], size);
  }
  if (argc == 3 && ParseSize(argv[2], size)) return WriteCorpus(argv[1], size);
  std::cerr << "usage: olvex_make_corpus FILE SIZE[K|M|G]\n"
               "       olvex_make_corpus --files DIR COUNT\n";
  return 2;
}
