// The hidden names that a new file has beside its target before it is put
// in place, where it needs one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace olvex {

// The names a run draws, from one generator seeded (getrandom) when it
// gives its first name: a fresh seed per name cost a system call per file,
// and a run that names nothing asks for no seed. Any thread may draw; no
// two names of one generator are the same.
class TempNames {
 public:
  // ".TARGET.olvex-XXXXXXXX", with random letters: short enough for any
  // folder and dot-prefixed so it stays out of listings. A name taken by
  // another process is found taken by the call that makes it, and a new
  // one is drawn.
  std::string Next(const std::string& target_leaf);

 private:
  std::uint64_t Draw();

  std::once_flag seeded_;
  std::atomic<std::uint64_t> state_ = 0;
};

}  // namespace olvex
