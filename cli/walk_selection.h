// What a walk takes of a folder: what a person would pick by hand. Inside a
// git work tree, what git ignores is left out (unless --no-ignore), and so
// is each file whose meaning the conversion would change (unless an
// --include names it): a script that starts with "#!", YAML, a Makefile,
// Python, and a file whose line ends .gitattributes keeps. Files named on
// the command line or in a list are not walked, so none of this applies to
// them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/name_filter.h"

namespace olvex {

class WalkSelection {
 public:
  // What is left alone is told on `err` with -v.
  WalkSelection(const CommandLine& line, const NameFilter& filter, std::ostream& err);

  // A walk starts at `root`; false, told on `err`, when it lies in a git
  // work tree where git does not answer: then nothing under it is taken.
  bool Enter(const std::string& root);
  // Whether the walk goes into the folder `path`, met inside the walk.
  bool TakesFolder(const std::string& path);
  // Whether the walk takes the file `path`, whose base name is `name`.
  bool TakesFile(const std::string& path, std::string_view name);
  // The walk leaves out `path`, a FIFO, a socket or a device: told with -v.
  void TellNotAFile(const std::string& path) { Tell(path, "not a regular file"); }
  // The walk leaves out `path`, a .git, .hg or .svn folder (or a
  // submodule's .git file): told with -v.
  void TellHistory(const std::string& path) { Tell(path, "version-control history"); }
  // The walk of the root ended; `files` from `first` on are what it took:
  // those that .gitattributes keeps as they are are removed. False, told
  // on `err`, when git cannot say: then they are all removed.
  bool Leave(std::vector<std::string>& files, std::size_t first);

 private:
  std::string Relative(const std::string& path) const;
  void Tell(const std::string& path, std::string_view why);
  // A kind the conversion would break, which an --include takes.
  void TellKind(const std::string& path, std::string_view why);

  const NameFilter& filter_;
  std::ostream& err_;
  bool verbose_;
  bool heed_ignore_;
  // --check looks at a walked file's first bytes itself, on its workers,
  // where it opens each file anyway.
  bool look_for_scripts_;
  std::string root_prefix_;  // the root with its '/', cut from walked paths
  bool in_work_tree_ = false;
  std::vector<std::string> ignored_;  // sorted, relative to the root
};

// Why the conversion would change what a file means, going by its name: a
// short reason, or "" for none.
std::string_view KindLeftAlone(std::string_view name);

// Whether the file open as `fd`, `size` bytes long when opened, starts with
// "#!": the CR after the interpreter's name would make the system look for a
// program of that name.
bool StartsWithInterpreterLine(int fd, std::uint64_t size);
inline constexpr std::string_view kScriptLeftAlone = "a script that starts with #!";

// "PATH: left alone (WHY; --include converts it)", without a line end.
std::string LeftAloneReport(std::string_view path, std::string_view why);

}  // namespace olvex
