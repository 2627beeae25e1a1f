// Which file a name stands for, and what it looked like when it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace olvex {

// Equal for two names of one file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return std::hash<std::uint64_t>{}(identity.file * 0x9e3779b97f4a7c15ULL ^ identity.volume);
  }
};

// Equal only while nobody has written, truncated, replaced or otherwise
// touched the file.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t links = 1;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace olvex
