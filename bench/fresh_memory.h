// Memory the process has never touched: pages mapped for the caller alone,
// so that the first write to each costs what it costs a program that fills a
// new buffer, however much the allocator has cached.
#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace olvex::bench {

class FreshMemory {
 public:
  explicit FreshMemory(std::size_t size)
      : size_(size),
        data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~FreshMemory() {
    if (ok()) ::munmap(data_, size_);
  }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;

  bool ok() const { return data_ != MAP_FAILED; }
  char* data() const { return static_cast<char*>(data_); }

 private:
  std::size_t size_;
  void* data_;
};

}  // namespace olvex::bench
