// A seeded stand-in for source code, the input the benchmarks measure: LF
// line ends, lines of 0 to 100 bytes, 60% of them starting with a TAB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace olvex::bench {

inline constexpr std::uint64_t kCorpusSeed = 0x6f6c766578;  // "olvex"

class CodeCorpus {
 public:
  explicit CodeCorpus(std::uint64_t seed = kCorpusSeed) : state_(seed) {}

  // Appends whole lines until `out` has grown by exactly `size` bytes; the
  // last line is cut short so that it still ends with an LF.
  void Append(std::string& out, std::size_t size);

 private:
  std::uint64_t Next();
  // Uniform in [0, n), without a division.
  std::uint64_t Below(std::uint64_t n) { return ((Next() >> 32) * n) >> 32; }
  void Line(std::string& line);
  void Body(std::string& line, std::size_t length);

  std::uint64_t state_;
  std::string line_;
};

// `size` bytes of the corpus from its first line.
std::string MakeCodeCorpus(std::size_t size, std::uint64_t seed = kCorpusSeed);

}  // namespace olvex::bench
