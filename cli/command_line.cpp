#include "cli/command_line.h"

#include <string_view>

namespace olvex {

namespace {

CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    const std::string_view arg = argument;
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      line.paths.push_back(argument);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.starts_with("--")) {
      if (arg == "--yes") {
        line.assume_yes = true;
      } else if (arg == "--verbose") {
        line.verbose = true;
      } else if (arg == "--allow-chown") {
        line.allow_chown = true;
      } else if (arg == "--help") {
        line.action = CommandLine::Action::Help;
        return line;
      } else if (arg == "--version") {
        line.action = CommandLine::Action::Version;
        return line;
      } else {
        return UsageError("unknown option '" + argument + "'");
      }
    } else {
      // A cluster of short options such as "-yv".
      for (const char option : arg.substr(1)) {
        if (option == 'y') {
          line.assume_yes = true;
        } else if (option == 'v') {
          line.verbose = true;
        } else if (option == 'h') {
          line.action = CommandLine::Action::Help;
          return line;
        } else {
          return UsageError(std::string("unknown option '-") + option + "'");
        }
      }
    }
  }
  if (line.paths.empty()) return UsageError("no PATH given");
  return line;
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
         "\n"
         "  -y, --yes      convert without asking\n"
         "  -v, --verbose  tell on standard error what became of each PATH\n"
         "      --allow-chown  replace a file even when its owner or group cannot\n"
         "                 be kept (the new file then belongs to you)\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "  --             take every later argument as a PATH\n"
         "\n"
         "Failures are told on standard error whatever the options.\n"
         "\n"
         "Exit status: 0 when the files were handled, 1 when cancelled,\n"
         "2 for a usage error, 3 when an entry failed. An interrupt stops the run\n"
         "after the file under way; the process then ends by that signal.\n";
}

}  // namespace olvex
