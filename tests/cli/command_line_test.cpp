/*
 * Hands argument lists to ParseCommandLine and checks the CommandLine that comes back. Two tests
 * are tables with one row per command line, covering flags and paths in the first and the mode in
 * the second; the others check exact error texts and the order of name rules. In the tables, the
 * fields besides the action are compared for kRun rows alone, so the values in help, version and
 * usage error rows are mere fillers.
 */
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
  // Options may stand between paths, and short ones may share a dash, so "-yv" equals "-y -v". The
  // first "--" ends the options: in {"--", "-y", "--help", "--"} the last three are all paths, the
  // second "--" included. "--help" wins over the unknown "-x" after it.
  const Case cases[] = {
      {{"a.txt"}, Action::kRun, false, false, {"a.txt"}},
      {{"-y", "a", "b"}, Action::kRun, true, false, {"a", "b"}},
      {{"--yes", "--verbose", "a"}, Action::kRun, true, true, {"a"}},
      {{"-yv", "a"}, Action::kRun, true, true, {"a"}},
      {{"a", "-v", "b"}, Action::kRun, false, true, {"a", "b"}},
      {{"--", "-y", "--help", "--"}, Action::kRun, false, false, {"-y", "--help", "--"}},
      {{"a b", "line\nend"}, Action::kRun, false, false, {"a b", "line\nend"}},
      {{"--help", "-x"}, Action::kHelp, false, false, {}},
      {{"-h"}, Action::kHelp, false, false, {}},
      {{"--version"}, Action::kVersion, false, false, {}},
      {{"-x", "a"}, Action::kUsageError, false, false, {}},
      {{"-yx", "a"}, Action::kUsageError, false, false, {}},
      {{"--yess", "a"}, Action::kUsageError, false, false, {}},
      {{"--yes=1", "a"}, Action::kUsageError, false, false, {}},
      {{}, Action::kUsageError, false, false, {}},
      {{"-y", "--"}, Action::kUsageError, false, false, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets keep the argument borders visible in a failure: {"a b"} shows as [a b], {"a", "b"}
    // as [a][b].
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::kUsageError) {
      // Only that there is a message; its wording is checked in UsageErrorNamesTheOption.
      EXPECT_FALSE(line.error.empty());
      continue;
    }
    if (c.action != Action::kRun) continue;
    EXPECT_EQ(line.assume_yes, c.yes);
    EXPECT_EQ(line.verbose, c.verbose);
    EXPECT_EQ(line.paths, c.paths);
  }
}

TEST(CommandLine, UsageErrorNamesTheOption) {
  EXPECT_EQ(ParseCommandLine({"--frobnicate", "a"}).error, "unknown option '--frobnicate'");
  // Of a bundle only the letter at fault is named: -v is known, so "-vz" reports '-z'.
  EXPECT_EQ(ParseCommandLine({"-vz", "a"}).error, "unknown option '-z'");
  EXPECT_EQ(ParseCommandLine({"a", "--exclude"}).error, "option '--exclude' needs a value");
  EXPECT_EQ(ParseCommandLine({"-v"}).error, "no PATH given");
}

TEST(CommandLine, SettlesTheModeAndTheWaysIn) {
  using Mode = CommandLine::Mode;
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    Mode mode;
    std::vector<std::string> paths;
  };
  // Without --check, a "-" must be the sole entry, even after "--"; beside a path or a
  // --files-from list it is an error. With --check it may stand among paths, but just once, and a
  // --files-from that reads "-" uses up that one time. A --files-from also lifts the need for a
  // path, which "--check" alone still has.
  const Case cases[] = {
      {{"-"}, Action::kRun, Mode::kFilter, {"-"}},
      {{"-y", "--", "-"}, Action::kRun, Mode::kFilter, {"-"}},
      {{"--check", "-"}, Action::kRun, Mode::kCheck, {"-"}},
      {{"--check", "a", "-", "b"}, Action::kRun, Mode::kCheck, {"a", "-", "b"}},
      {{"--check", "--files-from", "-"}, Action::kRun, Mode::kCheck, {}},
      {{"--files-from=list"}, Action::kRun, Mode::kDrop, {}},
      {{"--files-from", "-", "a"}, Action::kRun, Mode::kDrop, {"a"}},
      {{"-", "a"}, Action::kUsageError, Mode::kDrop, {}},
      {{"--files-from", "list", "-"}, Action::kUsageError, Mode::kDrop, {}},
      {{"--check", "--files-from", "-", "-"}, Action::kUsageError, Mode::kDrop, {}},
      {{"--check", "-", "-"}, Action::kUsageError, Mode::kDrop, {}},
      {{"--check"}, Action::kUsageError, Mode::kDrop, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.arguments);
    // The parser's own message is printed when a row meant to run is refused.
    EXPECT_EQ(line.action, c.action) << line.error;
    if (c.action != Action::kRun) continue;
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.paths, c.paths);
  }
}

TEST(CommandLine, KeepsTheNameRulesInOrder) {
  const CommandLine line =
      ParseCommandLine({"-rq0", "--include", "*.c", "--exclude=x*", "--exclude-dir", "build",
                        "--include=--", "--exclude-dir=.cache", "src"});
  ASSERT_EQ(line.action, Action::kRun) << line.error;
  EXPECT_TRUE(line.recursive);
  EXPECT_TRUE(line.quiet);
  EXPECT_TRUE(line.null_separated);
  // Includes (true) and excludes (false) share one list in the order given, so a parser that
  // grouped them by kind would fail here. Folder patterns are kept apart, in an order of their
  // own.
  const std::vector<NameRule> rules = {{"*.c", true}, {"x*", false}, {"--", true}};
  EXPECT_EQ(line.name_rules, rules);
  EXPECT_EQ(line.excluded_folders, (std::vector<std::string>{"build", ".cache"}));
  EXPECT_EQ(line.paths, std::vector<std::string>{"src"});
}

}  // namespace
}  // namespace olvex
