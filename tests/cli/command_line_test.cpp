#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace olvex {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ParsesOptionsAndPaths) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    bool yes;
    bool verbose;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {{"a.txt"}, Action::Run, false, false, {"a.txt"}},
      {{"-y", "a", "b"}, Action::Run, true, false, {"a", "b"}},
      {{"--yes", "--verbose", "a"}, Action::Run, true, true, {"a"}},
      {{"-yv", "a"}, Action::Run, true, true, {"a"}},
      {{"a", "-v", "b"}, Action::Run, false, true, {"a", "b"}},
      {{"--", "-y", "--help", "--"}, Action::Run, false, false, {"-y", "--help", "--"}},
      {{"-", "a b", "line\nend"}, Action::Run, false, false, {"-", "a b", "line\nend"}},
      {{"--help", "-x"}, Action::Help, false, false, {}},
      {{"-h"}, Action::Help, false, false, {}},
      {{"--version"}, Action::Version, false, false, {}},
      {{"-x", "a"}, Action::UsageError, false, false, {}},
      {{"-yx", "a"}, Action::UsageError, false, false, {}},
      {{"--yess", "a"}, Action::UsageError, false, false, {}},
      {{"--yes=1", "a"}, Action::UsageError, false, false, {}},
      {{}, Action::UsageError, false, false, {}},
      {{"-y", "--"}, Action::UsageError, false, false, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::UsageError) {
      EXPECT_FALSE(line.error.empty());
      continue;
    }
    if (c.action != Action::Run) continue;
    EXPECT_EQ(line.assume_yes, c.yes);
    EXPECT_EQ(line.verbose, c.verbose);
    EXPECT_EQ(line.paths, c.paths);
  }
}

TEST(CommandLine, UsageErrorNamesTheOption) {
  EXPECT_EQ(ParseCommandLine({"--frobnicate", "a"}).error, "unknown option '--frobnicate'");
  EXPECT_EQ(ParseCommandLine({"-vq", "a"}).error, "unknown option '-q'");
  EXPECT_EQ(ParseCommandLine({"-v"}).error, "no PATH given");
}

}  // namespace
}  // namespace olvex
