// Many names held compactly: their bytes in large blocks, one after the
// other, and a view of each; no object and no allocation per name, and no
// copy of them all as the list grows. A list of millions of names from
// --files-from takes little more than its own size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace olvex {

class NameList {
 public:
  NameList() = default;
  NameList(NameList&&) = default;
  NameList& operator=(NameList&&) = default;

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  std::string_view view(std::size_t index) const { return names_[index]; }
  std::string operator[](std::size_t index) const { return std::string(names_[index]); }

  void push_back(std::string_view name) {
    if (blocks_.empty() || free_ < name.size()) {
      const std::size_t size = std::max(kBlock, name.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      at_ = blocks_.back().get();
      free_ = size;
    }
    std::copy(name.begin(), name.end(), at_);
    names_.emplace_back(at_, name.size());
    at_ += name.size();
    free_ -= name.size();
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::deque<std::string_view> names_;
  char* at_ = nullptr;
  std::size_t free_ = 0;
};

}  // namespace olvex
