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
      {{"--verb", "a"}, Mode::Drop, true, false, false, false, Color::Auto, {}},
      {{"--ch", "a"}, Mode::Check, false, false, false, false, Color::Auto, {}},
      {{"--diff", "a"}, Mode::Check, false, true, false, false, Color::Auto, {}},
      {{"--di", "--check", "a"}, Mode::Check, false, true, false, false, Color::Auto, {}},
      {{"--ag", "--no-i", "a"}, Mode::Drop, false, false, true, true, Color::Auto, {}},
      {{"--color", "a"}, Mode::Drop, false, false, false, false, Color::Always, {}},
      {{"--col=never", "a"}, Mode::Drop, false, false, false, false, Color::Never, {}},
      {{"--color=auto", "a"}, Mode::Drop, false, false, false, false, Color::Auto, {}},
      {{"--incl=*.c", "--exclude", "x.c", "a"},
       Mode::Drop,
       false,
       false,
       false,
       false,
       Color::Auto,
       {{"*.c", true}, {"x.c", false}}},
      {{"a", "--include", "--", "b"},  // a value may look like an option
       Mode::Drop,
       false,
       false,
       false,
       false,
       Color::Auto,
       {{"--", true}}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    ASSERT_EQ(line.action, Action::Run) << line.error;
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
    EXPECT_EQ(line.action, Action::UsageError);
    EXPECT_EQ(line.error, c.error);
  }
  // The same words twice: each parse starts afresh.
  EXPECT_EQ(ParseCommandLine({"-zy", "a"}).error, "unknown option '-z'");
  EXPECT_EQ(ParseCommandLine({"--verb", "a"}).action, Action::Run);
}

}  // namespace
}  // namespace olvex
