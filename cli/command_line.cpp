#include "cli/command_line.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace olvex {

namespace {

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE".
enum class ValueOption { None, Exclude, Include, ExcludeDir, FilesFrom };

ValueOption ValueOptionNamed(std::string_view name) {
  if (name == "--exclude") return ValueOption::Exclude;
  if (name == "--include") return ValueOption::Include;
  if (name == "--exclude-dir") return ValueOption::ExcludeDir;
  if (name == "--files-from") return ValueOption::FilesFrom;
  return ValueOption::None;
}

void Take(CommandLine& line, ValueOption option, const std::string& value) {
  switch (option) {
    case ValueOption::Exclude:
      line.name_rules.push_back({value, false});
      break;
    case ValueOption::Include:
      line.name_rules.push_back({value, true});
      break;
    case ValueOption::ExcludeDir:
      line.excluded_folders.push_back(value);
      break;
    case ValueOption::FilesFrom:
      line.files_from = value;
      break;
    case ValueOption::None:
      break;
  }
}

// Sets the flag of a long option without a value; false if there is none.
bool TakeFlag(CommandLine& line, std::string_view arg) {
  if (arg == "--yes") {
    line.assume_yes = true;
  } else if (arg == "--verbose") {
    line.verbose = true;
  } else if (arg == "--quiet") {
    line.quiet = true;
  } else if (arg == "--recursive") {
    line.recursive = true;
  } else if (arg == "--check") {
    line.mode = CommandLine::Mode::Check;
  } else if (arg == "--null") {
    line.null_separated = true;
  } else if (arg == "--allow-chown") {
    line.allow_chown = true;
  } else {
    return false;
  }
  return true;
}

bool TakeShortFlag(CommandLine& line, char option) {
  switch (option) {
    case 'y':
      line.assume_yes = true;
      return true;
    case 'v':
      line.verbose = true;
      return true;
    case 'q':
      line.quiet = true;
      return true;
    case 'r':
      line.recursive = true;
      return true;
    case '0':
      line.null_separated = true;
      return true;
    default:
      return false;
  }
}

// Settles the mode and checks the combination of paths and list.
CommandLine Settle(CommandLine line) {
  const auto stdin_paths = std::count(line.paths.begin(), line.paths.end(), "-");
  const bool list_on_stdin = line.files_from == "-";
  if (stdin_paths > 1 || (stdin_paths > 0 && list_on_stdin)) {
    return UsageError("standard input ('-') can be read only once");
  }
  if (line.paths.empty() && !line.files_from) return UsageError("no PATH given");
  if (line.mode == CommandLine::Mode::Check) return line;
  if (stdin_paths > 0) {
    if (line.paths.size() > 1 || line.files_from) {
      return UsageError("'-' filters standard input and takes no other PATH");
    }
    line.mode = CommandLine::Mode::Filter;
  }
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::string_view arg = argument;
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      line.paths.push_back(argument);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      if (const ValueOption option = ValueOptionNamed(name); option != ValueOption::None) {
        if (equals != std::string_view::npos) {
          Take(line, option, std::string(arg.substr(equals + 1)));
        } else if (i + 1 < arguments.size()) {
          Take(line, option, arguments[++i]);
        } else {
          return UsageError("option '" + argument + "' needs a value");
        }
      } else if (arg == "--help") {
        line.action = CommandLine::Action::Help;
        return line;
      } else if (arg == "--version") {
        line.action = CommandLine::Action::Version;
        return line;
      } else if (!TakeFlag(line, arg)) {
        return UsageError("unknown option '" + argument + "'");
      }
    } else {
      // A cluster of short options such as "-yv".
      for (const char option : arg.substr(1)) {
        if (option == 'h') {
          line.action = CommandLine::Action::Help;
          return line;
        }
        if (!TakeShortFlag(line, option)) {
          return UsageError(std::string("unknown option '-") + option + "'");
        }
      }
    }
  }
  return Settle(std::move(line));
}

std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "\n"
         "Rewrites each text file PATH so that whitespace laid out for tab stops\n"
         "every 8 columns shows the same layout at tab stops every 4 columns, and\n"
         "writes every line end as CR LF. A write-protected file is left as it is;\n"
         "its converted text goes to PATH.rw. Folders, files that are not text and\n"
         "files that need no change are left alone. Asks once before it starts.\n"
         "With - alone, converts standard input to standard output; input that is\n"
         "not text or needs no change comes out as it went in.\n"
         "\n"
         "  -y, --yes              convert without asking, and show no question\n"
         "  -q, --quiet            show no summary either\n"
         "  -v, --verbose          tell on standard error what became of each PATH\n"
         "      --allow-chown      replace a file even when its owner or group\n"
         "                         cannot be kept (the new file then belongs to you)\n"
         "      --check            change nothing; print the name of each file that\n"
         "                         would change, one a line\n"
         "  -0, --null             names in a --files-from list and those that\n"
         "                         --check prints end in NUL instead of a line end\n"
         "  -r, --recursive        walk folders (in byte order of names; links to\n"
         "                         folders and .git, .hg, .svn folders are skipped)\n"
         "      --include GLOB     take only files whose name matches GLOB\n"
         "      --exclude GLOB     leave out files whose name matches GLOB\n"
         "      --exclude-dir GLOB leave out folders whose name matches GLOB\n"
         "      --files-from FILE  take the PATHs from FILE, one a line (- for\n"
         "                         standard input; then the question is asked on\n"
         "                         the terminal)\n"
         "  -h, --help             show this help and exit\n"
         "      --version          show the version and exit\n"
         "  --                     take every later argument as a PATH\n"
         "\n"
         "Of --include and --exclude the last that matches a name decides; a name\n"
         "that none matches is taken unless the first of them is --include.\n"
         "\n"
         "Failures are told on standard error whatever the options. An interrupt\n"
         "stops a drop after the file under way; the command then ends by it.\n"
         "\n"
         "Exit status:\n"
         "  0  the files were handled; --check: nothing would change\n"
         "  1  cancelled; --check: some file would change\n"
         "  2  a usage error\n"
         "  3  an entry failed: missing, unreadable, not written, changed while\n"
         "     being converted, or standard output could not be written\n";
}

}  // namespace olvex
