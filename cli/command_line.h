// The arguments of the olvex command: options, then the paths that make up
// the drop list, in the order given.
#pragma once

#include <string>
#include <vector>

namespace olvex {

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  bool assume_yes = false;
  bool verbose = false;
  bool allow_chown = false;  // replace files whose owner cannot be kept
  std::vector<std::string> paths;
  std::string error;  // for UsageError: what was wrong
};

// `arguments` excludes the program name. Options may stand anywhere before
// "--"; everything after it is a path. A lone "-" is a path.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

inline constexpr const char* kUsageLine =
    "usage: olvex [-y|--yes] [-v|--verbose] [--allow-chown] [--] PATH...";

// The --help text, ending in a line end.
std::string HelpText();

}  // namespace olvex
