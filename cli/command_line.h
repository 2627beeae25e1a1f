// The arguments of the olvex command: options, then the paths that make up
// the drop list, in the order given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace olvex {

// One --include or --exclude, in the order given: the last that matches a
// file's name decides.
struct NameRule {
  std::string glob;
  bool include = false;
  friend bool operator==(const NameRule&, const NameRule&) = default;
};

inline constexpr unsigned kMostDefaultJobs = 8;

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  // Drop converts the files, Check only tells which would change, Filter
  // converts standard input to standard output.
  enum class Mode { kDrop, kCheck, kFilter };
  enum class Color { kAuto, kAlways, kNever };
  Action action = Action::kRun;
  Mode mode = Mode::kDrop;
  bool assume_yes = false;
  bool verbose = false;
  bool allow_chown = false;  // replace files whose owner cannot be kept
  bool quiet = false;
  bool recursive = false;
  bool null_separated = false;  // -0: lists read and names printed end in NUL
  bool diff = false;            // --check shows each change as a unified diff
  Color color = Color::kAuto;
  bool again = false;      // files marked as converted before are converted anyway
  bool no_ignore = false;  // a walk also takes what git ignores
  std::vector<NameRule> name_rules;
  std::vector<std::string> excluded_folders;
  std::optional<std::string> files_from;  // "-" is standard input
  // Workers for the drop's files; 0: one per CPU, at most kMostDefaultJobs.
  unsigned jobs = 0;
  std::vector<std::string> paths;
  std::string error;  // for UsageError: what was wrong
};

// `arguments` excludes the program name. Options are parsed as getopt_long
// parses them: a long option may be shortened while it stays unambiguous,
// and takes its value as "--name=VALUE" or "--name VALUE". Options may stand
// anywhere before "--"; everything after it is a path. A lone "-" stands for standard input:
// alone, it makes olvex a filter; with --check, it is checked among the rest.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

inline constexpr const char* kUsageLine =
    "usage: olvex [OPTION]... [--] PATH...\n"
    "       olvex --check [--diff] [OPTION]... [--] PATH...\n"
    "       olvex [--check] -";

// The --help text, ending in a line end.
std::string HelpText();

}  // namespace olvex
