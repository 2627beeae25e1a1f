// A buffer for read(2) that starts on a page: the system copies file pages
// into such a buffer several times faster than into one that does not.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace olvex {

class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size)
      : data_(static_cast<char*>(::operator new[](size, kPage))), size_(size) {}

  char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(char* p) const { ::operator delete[](p, kPage); }
  };
  std::unique_ptr<char[], Free> data_;
  std::size_t size_;
};

}  // namespace olvex
