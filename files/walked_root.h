// The folder that a walk found an entry beneath: the entry is opened from
// there with no link followed, and never outside it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "files/file_identity.h"

namespace olvex {

struct WalkedRoot {
  // Empty for an entry that the user named.
  std::filesystem::path path;
  // The folder that the walk listed under that name, which the name is
  // opened again to find: another folder put under it since, or a link, is
  // not the tree that the user named, and nothing in it is touched. Zero
  // where it is not known, and then the name is trusted.
  FileIdentity listed{};
  // Its birth time, which tells it from a folder made since in its device
  // and inode; zero where not known.
  std::int64_t born_ns = 0;
};

}  // namespace olvex
