// The entries of a run: those named on the command line and in a
// --files-from list, with each folder walked when -r asks for it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace olvex {

struct GatheredEntries {
  std::vector<std::string> paths;
  bool failed = false;  // a folder could not be read; told on `err`
};

// Without -r a folder stays an entry of its own (the drop skips it). With
// -r a folder's files take its place, in byte order of their names, each
// subfolder's where it stands among them; links to folders, .git, .hg and
// .svn folders and entries other than files are left out. --include,
// --exclude and --exclude-dir leave out what they match.
// Nullopt, told on `err`, when the list cannot be read.
std::optional<GatheredEntries> GatherEntries(const CommandLine& line, std::ostream& err);

}  // namespace olvex
