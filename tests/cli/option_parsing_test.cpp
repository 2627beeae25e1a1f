// Options as getopt_long parses them: abbreviations, --name=value, and the
// words for what is wrong.
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace olvex {
namespace {

using Action = CommandLine::Action;
using Mode = CommandLine::Mode;
using Color = CommandLine::Color;

TEST(OptionParsing, TakesUnambiguousAbbreviationsAndValuesAfterEquals) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    bool verbose;
    bool diff;
    bool again;
    bool no_ignore;
    Color color;
    std::vector<NameRule> rules;
  };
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, Action::kUsageError);
    EXPECT_EQ(line.error, c.error);
  }
  // The same words twice: each parse starts afresh.
  EXPECT_EQ(ParseCommandLine({"-zy", "a"}).error, "unknown option '-z'");
  EXPECT_EQ(ParseCommandLine({"--verb", "a"}).action, Action::kRun);
}

}  // namespace
}  // namespace olvex
