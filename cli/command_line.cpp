/*
 * Turns the command's arguments into one CommandLine value, and holds the help text.
 * ParseCommandLine feeds a copy of the arguments to getopt_long, records each option in a field,
 * and hands the result to Settle, which picks the mode and refuses combinations that clash. Errors
 * come back as a value built by UsageError; when getopt_long refuses an argument, Refusal first
 * works out the wording from the same option table. getopt_long keeps its place in process-wide
 * variables, so two parses must not run at the same time. A new option needs a table row, a case
 * in the switch and lines in HelpText.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace olvex {

namespace {

// Starts from a fresh CommandLine, so the options read before the error are dropped and only
// action and error differ from the defaults.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(error);
  return line;
}

// The codes getopt_long returns for the long options that have no letter.
enum LongCode : int {
  // Starts above 255, so that no code equals a letter that getopt_long returns for a short option.
  kAllowChown = 256,
  kCheck,
  kDiff,
  kColor,
  kAgain,
  kNoIgnore,
  kInclude,
  kExclude,
  kExcludeDir,
  kFilesFrom,
  kHelp,
  kVersion,
};

// The leading ':' makes getopt_long return ':' rather than '?' for a missing value; the one after
// j says that -j takes a value. Refusal searches this string too.
constexpr char kShortOptions[] = ":yqvr0hj:";

// A null third field makes getopt_long return the fourth, so --yes comes back as 'y' and shares
// the case of -y. The row of nulls ends the table both for getopt_long and for the loop in
// Refusal.
constexpr ::option kLongOptions[] = {
    {"yes", no_argument, nullptr, 'y'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"recursive", no_argument, nullptr, 'r'},
    {"null", no_argument, nullptr, '0'},
    {"allow-chown", no_argument, nullptr, kAllowChown},
    {"check", no_argument, nullptr, kCheck},
    {"diff", no_argument, nullptr, kDiff},
    {"color", optional_argument, nullptr, kColor},
    {"again", no_argument, nullptr, kAgain},
    {"no-ignore", no_argument, nullptr, kNoIgnore},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-dir", required_argument, nullptr, kExcludeDir},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// What was wrong with `argument`, which getopt_long refused: getopt's own
// words go to standard error unprefixed, so the command says it itself.
std::string Refusal(std::string_view argument, int letter) {
  // For a short option the message is built from the letter (optopt) alone, since the argument may
  // be a cluster such as -yx; the argument serves only to tell the two forms apart.
  if (!argument.starts_with("--")) {
    // A letter the option string knows was refused for want of its value: a final -j gives "option
    // '-j' needs a value", while -x gives "unknown option '-x'".
    if (letter != 0 &&
        std::string_view(kShortOptions).find(static_cast<char>(letter)) != std::string_view::npos) {
      return std::string("option '-") + static_cast<char>(letter) + "' needs a value";
    }
    return std::string("unknown option '-") + static_cast<char>(letter) + "'";
  }
  const std::size_t equals = argument.find('=');
  // The name lies between the dashes and the '='. For --quiet=1, equals is 7 and the count 7 - 2 =
  // 5, which gives quiet; without '=', equals is npos, and substr cuts the huge count down to the
  // end of the argument.
  const std::string_view name = argument.substr(2, equals - std::min(equals, std::size_t{2}));
  std::vector<const ::option*> matches;
  for (const ::option* o = kLongOptions; o->name != nullptr; ++o) {
    if (std::string_view(o->name) == name) {
      // An exact name beats longer ones that start with it, so --exclude is not ambiguous with
      // --exclude-dir; prefix matches collected before it are thrown away.
      matches = {o};
      break;
    }
    if (std::string_view(o->name).starts_with(name)) matches.push_back(o);
  }
  const std::string shown = "'--" + std::string(name) + "'";
  if (matches.empty()) return "unknown option " + shown;
  // Several options start with the name: --ver fits --verbose and --version, and both are listed
  // in table order.
  if (matches.size() > 1) {
    std::string error = "option " + shown + " is ambiguous; it may be";
    for (const ::option* o : matches) error += std::string(" --") + o->name;
    return error;
  }
  // One option fits, so the trouble lies in its value. An option that takes none is refused only
  // when one is joined to it, as in --quiet=1. The message gives the full name even if a shortened
  // one was typed.
  if (matches.front()->has_arg == no_argument) {
    return "option '--" + std::string(matches.front()->name) + "' takes no value";
  }
  return "option '--" + std::string(matches.front()->name) + "' needs a value";
}

// Returns false and leaves color as it was for a word it does not know. A null value means that
// --color came without '=': getopt_long passes on an optional value only when it is joined, so in
// "--color never" the word never is a path.
bool TakeColor(CommandLine& line, const char* value) {
  const std::string_view when = value == nullptr ? "always" : value;
  if (when == "always") {
    line.color = CommandLine::Color::kAlways;
  } else if (when == "never") {
    line.color = CommandLine::Color::kNever;
  } else if (when == "auto") {
    line.color = CommandLine::Color::kAuto;
  } else {
    return false;
  }
  return true;
}

// A count of workers: decimal digits only, at least 1.
bool TakeJobs(CommandLine& line, std::string_view value) {
  constexpr unsigned kMost = 1024;  // more threads than any machine uses well
  // Four digits at most keep the number at 9999 or less, so the sum below cannot overflow. Leading
  // zeros count towards the length: 0008 gives 8, but 00008 is refused.
  if (value.empty() || value.size() > 4) return false;
  unsigned jobs = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    // For 12: 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12.
    jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
  // Zero must not get through, because in CommandLine::jobs it stands for the default number of
  // workers.
  if (jobs == 0 || jobs > kMost) return false;
  line.jobs = jobs;
  return true;
}

// Settles the mode and checks the combination of paths and list.
CommandLine Settle(CommandLine line) {
  // --diff implies a check even without --check. Settling this after the parse makes the order of
  // the two options irrelevant, and it must come before the tests below, which depend on the mode.
  if (line.diff) line.mode = CommandLine::Mode::kCheck;
  const auto stdin_paths = std::count(line.paths.begin(), line.paths.end(), "-");
  // Also false when no list was given, since an empty optional equals no string.
  const bool list_on_stdin = line.files_from == "-";
  // Stands before the early return for a check, so that a check cannot read standard input twice
  // either.
  if (stdin_paths > 1 || (stdin_paths > 0 && list_on_stdin)) {
    return UsageError("standard input ('-') can be read only once");
  }
  // A list is enough without any PATH; whether it names anything is not looked at here.
  if (line.paths.empty() && !line.files_from) return UsageError("no PATH given");
  // A check takes '-' among other paths, so it skips the rule below: "--check - a.txt" passes, "-
  // a.txt" is a usage error.
  if (line.mode == CommandLine::Mode::kCheck) return line;
  if (stdin_paths > 0) {
    if (line.paths.size() > 1 || line.files_from) {
      return UsageError("'-' filters standard input and takes no other PATH");
    }
    line.mode = CommandLine::Mode::kFilter;
  }
  return line;
}

}  // namespace

// optarg and argv point into copies, which is gone on return, so each text kept is copied into the
// result. When an option is repeated, the last --color, --jobs or --files-from wins, while
// --include, --exclude and --exclude-dir add up.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // getopt_long wants a writable argv that ends in a null pointer.
  std::vector<std::string> copies;
  copies.reserve(arguments.size() + 1);
  // Takes the place of argv[0], the program name, which getopt_long passes over and arguments does
  // not contain.
  copies.emplace_back("olvex");
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings' own buffers, so copies must not grow or change after
  // this loop.
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  CommandLine line;
  // 0, not 1: glibc then starts afresh, whatever an earlier parse left.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The argument this call starts from. On the first round optind is still 0, though reading
    // begins at argv[1].
    const int previous = optind == 0 ? 1 : optind;
    const int code = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case 'y':
        line.assume_yes = true;
        break;
      case 'q':
        line.quiet = true;
        break;
      case 'v':
        line.verbose = true;
        break;
      case 'r':
        line.recursive = true;
        break;
      case '0':
        line.null_separated = true;
        break;
      case kAllowChown:
        line.allow_chown = true;
        break;
      case kCheck:
        line.mode = CommandLine::Mode::kCheck;
        break;
      case kDiff:
        line.diff = true;
        break;
      case kColor:
        // The message can use optarg, because a null one is taken as "always" and never refused.
        if (!TakeColor(line, optarg)) {
          return UsageError("--color takes auto, always or never, not '" + std::string(optarg) +
                            "'");
        }
        break;
      case kAgain:
        line.again = true;
        break;
      case kNoIgnore:
        line.no_ignore = true;
        break;
      case kInclude:
        // Both kinds of rule go into one list, which keeps their order relative to each other.
        line.name_rules.push_back({optarg, true});
        break;
      case kExclude:
        line.name_rules.push_back({optarg, false});
        break;
      case kExcludeDir:
        line.excluded_folders.emplace_back(optarg);
        break;
      case kFilesFrom:
        line.files_from = optarg;
        break;
      case 'j':
        if (!TakeJobs(line, optarg)) {
          return UsageError("--jobs takes a number of workers from 1 to 1024, not '" +
                            std::string(optarg) + "'");
        }
        break;
      case 'h':
      case kHelp:
        // Ends the parse at once, without Settle, so no PATH is needed. In "--help --bad" the bad
        // option is never reached; in "--bad --help" it is a usage error.
        line.action = CommandLine::Action::kHelp;
        return line;
      case kVersion:
        line.action = CommandLine::Action::kVersion;
        return line;
      default: {
        // '?' or ':'; the refused argument is the one getopt_long just passed.
        const int at = std::clamp(optind - 1, previous, argc - 1);
        // optind moves on only after the last letter of a cluster. When "olvex -xy" is refused at
        // x, it is still 1, and optind - 1 = 0 would name the program; the lower bound previous
        // lifts that to 1. After "olvex --bad" it is 2, which gives 1 directly.
        return UsageError(Refusal(argv[static_cast<std::size_t>(at)], optopt));
      }
    }
  }
  // getopt_long moved every path behind the options, in the order given.
  for (int i = optind; i < argc; ++i) line.paths.emplace_back(argv[static_cast<std::size_t>(i)]);
  return Settle(std::move(line));
}

// kUsageLine has no line end of its own: the first one below closes it, the second leaves a blank
// line. Limits such as the 8 default workers (kMostDefaultJobs) and the 1024 bytes are written out
// in the text, so they do not follow a change in the code.
std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "\n"
         "Rewrites each text file PATH so that whitespace laid out for tab stops\n"
         "every 8 columns shows the same layout at tab stops every 4 columns, and\n"
         "writes every line end as CR LF. Columns are counted in bytes: a line with\n"
         "UTF-8 text before a TAB lines up again only in an editor that counts\n"
         "bytes too. A write-protected file is left as it is; its converted text\n"
         "goes to PATH.rw. Folders, files that are not text and files that need no\n"
         "change are left alone. Asks once, giving the number of files, before it\n"
         "starts. With - alone, converts standard input to standard output; input\n"
         "that is not text or needs no change comes out as it went in.\n"
         "\n"
         "The conversion is not idempotent: a file converted twice has its\n"
         "indentation doubled twice. So each file olvex writes carries a mark (the\n"
         "extended attribute user.olvex), and later runs, --check and --diff leave\n"
         "a marked file alone, however it was edited since. An editor that saves\n"
         "by writing a new file drops the mark; such a file is converted again.\n"
         "Where the file system keeps no extended attributes nothing is marked.\n"
         "\n"
         "  -y, --yes              convert without asking, and show no question\n"
         "  -q, --quiet            show no summary either\n"
         "  -v, --verbose          tell on standard error what became of each PATH\n"
         "                         and what a walk leaves alone\n"
         "      --again            convert files marked as converted before too\n"
         "      --allow-chown      replace a file even when its owner or group\n"
         "                         cannot be kept (the new file then belongs to you)\n"
         "      --check            a dry run of the drop: change nothing; print the\n"
         "                         name of each file a drop would write, one a line\n"
         "                         (a few come out byte for byte the same, such as a\n"
         "                         CR LF file whose first line is over 1024 bytes)\n"
         "      --diff             with or without --check: show what a drop would\n"
         "                         write as a unified diff, which patch applies\n"
         "      --color[=WHEN]     colour the diff: auto (on a terminal), always, never\n"
         "  -0, --null             names in a --files-from list and those that\n"
         "                         --check prints end in NUL instead of a line end\n"
         "  -r, --recursive        walk folders (in byte order of names; links to\n"
         "                         folders and .git, .hg, .svn folders are skipped)\n"
         "      --no-ignore        in a git work tree, walk into what git ignores too\n"
         "      --include GLOB     take only files whose name matches GLOB; a walk\n"
         "                         takes a kind it leaves alone only when named so\n"
         "      --exclude GLOB     leave out files whose name matches GLOB\n"
         "      --exclude-dir GLOB leave out folders whose name matches GLOB\n"
         "      --files-from FILE  take the PATHs from FILE, one a line (- for\n"
         "                         standard input; then the question is asked on\n"
         "                         the terminal); a - in the list is a file\n"
         "  -j, --jobs N           convert (or --check) on N workers (default: one\n"
         "                         per CPU, at most 8); files are still told,\n"
         "                         counted and put in place in the order given,\n"
         "                         as with --jobs 1\n"
         "  -h, --help             show this help and exit\n"
         "      --version          show the version and exit\n"
         "  --                     take every later argument as a PATH\n"
         "\n"
         "Long options may be shortened while they stay unambiguous. Of --include\n"
         "and --exclude the last that matches a name decides; a name that none\n"
         "matches is taken unless the first of them is --include.\n"
         "\n"
         "A walk (-r) takes what you would pick by hand: in a git work tree, not\n"
         "what git ignores; nowhere files whose meaning the conversion changes:\n"
         "scripts that start with #!, YAML, Makefiles (Makefile, makefile,\n"
         "GNUmakefile, *.mk, Makefile.am, Makefile.in), Python, and files that\n"
         ".gitattributes marks -text, binary or eol=lf. A file named on the command\n"
         "line or in a list is converted whatever its kind. A folder named without\n"
         "-r is told.\n"
         "\n"
         "--check is a dry run of a drop, not a formatting gate: a file it listed is\n"
         "marked once converted, and is not listed again.\n"
         "\n"
         "Failures are told on standard error whatever the options. An interrupt\n"
         "during a drop stops it at once: the file under way and those not yet\n"
         "done keep their old bytes, those already converted stay converted, and\n"
         "the command then ends by the signal.\n"
         "\n"
         "Exit status:\n"
         "  0  the files were handled; --check: nothing would change\n"
         "  1  cancelled; --check: some file would change\n"
         "  2  a usage error\n"
         "  3  an entry failed: missing, unreadable, not written, changed while\n"
         "     being converted, or standard output could not be written;\n"
         "     --check: also a folder named without -r\n";
}

}  // namespace olvex
