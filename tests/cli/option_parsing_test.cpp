// Options as getopt_long parses them: abbreviations, --name=value, and the
// words for what is wrong.
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace olvex {
namespace {

using Action = CommandLine::Action;
using Mode = CommandLine::Mode;
using Color = CommandLine::Color;

// Each row is parsed on its own and compared in seven fields, so it also fails when an option sets
// something it should not.
TEST(OptionParsing, TakesUnambiguousAbbreviationsAndValuesAfterEquals) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    bool verbose;
    bool diff;
    bool again;
    bool no_ignore;
    Color color;
    // Patterns in command-line order, true for --include and false for --exclude.
    std::vector<NameRule> rules;
  };
  // --diff alone expects Mode::kCheck, with diff set as well. --color takes a value only after
  // '=': in {"--color", "a"} the word "a" is not read as a colour, which would be an error, and
  // the result is kAlways.
  const Case cases[] = {
      {{"--verb", "a"}, Mode::kDrop, true, false, false, false, Color::kAuto, {}},
      {{"--ch", "a"}, Mode::kCheck, false, false, false, false, Color::kAuto, {}},
      {{"--diff", "a"}, Mode::kCheck, false, true, false, false, Color::kAuto, {}},
      {{"--di", "--check", "a"}, Mode::kCheck, false, true, false, false, Color::kAuto, {}},
      {{"--ag", "--no-i", "a"}, Mode::kDrop, false, false, true, true, Color::kAuto, {}},
      {{"--color", "a"}, Mode::kDrop, false, false, false, false, Color::kAlways, {}},
      {{"--col=never", "a"}, Mode::kDrop, false, false, false, false, Color::kNever, {}},
      {{"--color=auto", "a"}, Mode::kDrop, false, false, false, false, Color::kAuto, {}},
      {{"--incl=*.c", "--exclude", "x.c", "a"},
       Mode::kDrop,
       false,
       false,
       false,
       false,
       Color::kAuto,
       {{"*.c", true}, {"x.c", false}}},
      {{"a", "--include", "--", "b"},  // a value may look like an option
       Mode::kDrop,
       false,
       false,
       false,
       false,
       Color::kAuto,
       {{"--", true}}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    // ASSERT_EQ returns from the test body, so a row that does not parse ends the test here and
    // later rows are not run.
    ASSERT_EQ(line.action, Action::kRun) << line.error;
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.verbose, c.verbose);
    EXPECT_EQ(line.diff, c.diff);
    EXPECT_EQ(line.again, c.again);
    EXPECT_EQ(line.no_ignore, c.no_ignore);
    EXPECT_EQ(line.color, c.color);
    EXPECT_EQ(line.name_rules, c.rules);
  }
}

TEST(OptionParsing, TakesACountOfWorkers) {
  const struct {
    std::vector<std::string> arguments;
    // 0 cannot clash with a count the user gave, as SaysWhatIsWrong expects "--jobs 0" to be
    // refused. Leading zeros do not make a number octal: "0016" is 16, not 14. 1024 is the largest
    // count taken.
    unsigned jobs;
  } cases[] = {
      {{"a"}, 0},  // the default: one per CPU
      {{"--jobs", "1", "a"}, 1},
      {{"--jobs=8", "a"}, 8},
      {{"--jo", "3", "a"}, 3},
      {{"-j", "12", "a"}, 12},
      {{"-j4", "a"}, 4},
      {{"a", "-j", "0016"}, 16},
      {{"-j", "1024", "a"}, 1024},
      {{"-j", "2", "-j", "5", "a"}, 5},  // the last one given
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    ASSERT_EQ(line.action, Action::kRun) << line.error;
    EXPECT_EQ(line.jobs, c.jobs);
    // Shows that the count was consumed as the option's value, joined as in "-j4" or a word of its
    // own, and not kept as a path.
    EXPECT_EQ(line.paths, std::vector<std::string>{"a"});
  }
}

// An ambiguous option is quoted as typed, "--ex", while "--incl" without its value is reported as
// --include. A bad count names --jobs even after -j, but a missing one names -j. "-yz" and "-zy"
// both blame 'z', wherever it stands in the cluster. "--jobs=" has a value, an empty one, and so
// gets the range message.
TEST(OptionParsing, SaysWhatIsWrong) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--check=yes", "a"}, "option '--check' takes no value"},
      {{"--verbose=1", "a"}, "option '--verbose' takes no value"},
      {{"--ex", "x", "a"}, "option '--ex' is ambiguous; it may be --exclude --exclude-dir"},
      {{"--e=x", "a"}, "option '--e' is ambiguous; it may be --exclude --exclude-dir"},
      {{"a", "--files-from"}, "option '--files-from' needs a value"},
      {{"a", "--incl"}, "option '--include' needs a value"},
      {{"--color=sometimes", "a"}, "--color takes auto, always or never, not 'sometimes'"},
      {{"--colour", "a"}, "unknown option '--colour'"},
      {{"a", "-yz"}, "unknown option '-z'"},
      {{"-zy", "a"}, "unknown option '-z'"},
      {{"--jobs", "0", "a"}, "--jobs takes a number of workers from 1 to 1024, not '0'"},
      {{"--jobs=four", "a"}, "--jobs takes a number of workers from 1 to 1024, not 'four'"},
      {{"-j", "-1", "a"}, "--jobs takes a number of workers from 1 to 1024, not '-1'"},
      {{"-j+2", "a"}, "--jobs takes a number of workers from 1 to 1024, not '+2'"},
      {{"--jobs= 2", "a"}, "--jobs takes a number of workers from 1 to 1024, not ' 2'"},
      {{"--jobs=", "a"}, "--jobs takes a number of workers from 1 to 1024, not ''"},
      {{"--jobs", "1025", "a"}, "--jobs takes a number of workers from 1 to 1024, not '1025'"},
      {{"--jobs", "99999999999", "a"},
       "--jobs takes a number of workers from 1 to 1024, not '99999999999'"},
      {{"a", "--jobs"}, "option '--jobs' needs a value"},
      {{"a", "-j"}, "option '-j' needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, c.error);
  }
  // The same words twice: each parse starts afresh.
  EXPECT_EQ(ParseCommandLine({"-zy", "a"}).error, "unknown option '-z'");
  // getopt_long keeps its place in global state between calls, and "-zy" stops with 'y' still
  // unread. A good command right after it must not pick up from there.
  EXPECT_EQ(ParseCommandLine({"--verb", "a"}).action, Action::kRun);
}

}  // namespace
}  // namespace olvex
