// The entries of a run: those named on the command line and in a
// --files-from list, with each folder walked when -r asks for it.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/posix/name_list.h"
#include "platform/posix/posix_drop_platform.h"

namespace olvex {

struct GatheredEntries {
  NameList paths;
  // For each entry of `paths`, the folder that a walk found it beneath, as
  // an index into `walked`: the conversion opens it from there with no link
  // followed. kNamed for an entry that the user named.
  static constexpr std::uint32_t kNamed = PosixDropPlatform::kNamedEntry;
  std::deque<std::uint32_t> found_in;
  // Each walked folder's name, and which folder the walk listed under it:
  // opened again by that name later, it must still be that one.
  std::vector<WalkedFolder> walked;
  bool failed = false;  // a folder could not be read; told on `err`

  // The folder that entry `index` was found beneath; empty when named.
  std::string Beneath(std::size_t index) const {
    return found_in[index] == kNamed ? std::string() : walked[found_in[index]].path.native();
  }
};

// Without -r a folder stays an entry of its own (the drop skips it). With
// -r a folder's files take its place, in byte order of their names, each
// subfolder's where it stands among them. The walk opens each folder from
// the one above it and follows no link: a link it meets is an entry that
// the drop skips and tells; .git, .hg and .svn folders and entries other
// than files and links are left out. --include, --exclude and
// --exclude-dir leave out what they match. Nullopt, told on `err`, when the
// list cannot be read.
std::optional<GatheredEntries> GatherEntries(const CommandLine& line, std::ostream& err);

}  // namespace olvex
