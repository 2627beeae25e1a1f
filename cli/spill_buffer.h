// Bytes of any length held until they are read back once: in memory up to
// a limit, past it in a file in $TMPDIR that has no name, so that nothing is
// left behind whatever ends the process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace olvex {

class SpillBuffer {
 public:
  // Streams longer than this go to the spill file.
  static constexpr std::size_t kMemoryLimit = std::size_t{8} << 20;

  SpillBuffer() = default;
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;
  ~SpillBuffer();

  // False with errno set when the spill file cannot be made or written.
  bool Append(const char* data, std::size_t size);
  // Hands the bytes to `take` in order, in pieces of at most `piece` bytes;
  // stops when `take` returns false. False with errno set on a read error.
  bool Replay(std::size_t piece, const std::function<bool(const char*, std::size_t)>& take);

  // Where the spill file goes: $TMPDIR, else /tmp.
  static std::string SpillFolder();

 private:
  bool Spill();

  std::vector<char> memory_;
  int fd_ = -1;
};

}  // namespace olvex
