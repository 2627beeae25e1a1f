// What a file's status says about which file it is and whether it changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "files/file_identity.h"

namespace olvex {

// Which file, or folder, the status is of.
inline FileIdentity IdentityFrom(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline FileStamp StampFrom(const struct stat& st) {
  return {
      .identity = IdentityFrom(st),
      .size = static_cast<std::uint64_t>(st.st_size),
      .modified_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
      .changed_ns = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec,
      .links = static_cast<std::uint64_t>(st.st_nlink),
  };
}

// The same file with the same content: a rename of the file (which changes
// its change time) does not count.
inline bool SameContent(const FileStamp& a, const FileStamp& b) {
  return a.identity == b.identity && a.size == b.size && a.modified_ns == b.modified_ns;
}

}  // namespace olvex
