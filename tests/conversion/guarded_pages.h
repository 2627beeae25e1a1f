// Memory between two pages that may not be touched, so that a loop that
// reads or writes a byte past what it was given faults at that byte instead
// of reading a neighbour's; and a way to run a call that may fault and hear
// of it, so that a harness can report and shrink such a case like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace olvex::testing {

class GuardedPages {
 public:
  // At least `size` bytes, whole pages, with an unmapped-for-access page on
  // either side. Aborts the test program when the system has no memory.
  explicit GuardedPages(std::size_t size);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // The first byte after the guard before, and the byte where the guard after
  // begins.
  unsigned char* begin() const { return begin_; }
  unsigned char* end() const { return begin_ + size_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  unsigned char* begin_ = nullptr;
  std::size_t size_ = 0;
};

// A fault that a call took, where it struck.
struct Fault {
  std::uintptr_t address;
};

// Runs `call(context)`; the fault it took on touching memory it may not, if
// any. Where faults cannot be caught (Windows) a fault ends the program.
std::optional<Fault> RunCatchingFaults(void (*call)(void*), void* context);

template <class Call>
std::optional<Fault> CatchingFaults(Call&& call) {
  return RunCatchingFaults([](void* c) { (*static_cast<Call*>(c))(); }, &call);
}

}  // namespace olvex::testing
