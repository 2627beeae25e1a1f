// olvex: the drop batch on the command line.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "cli/answer_source.h"
#include "cli/check_mode.h"
#include "cli/command_line.h"
#include "cli/command_line_drop.h"
#include "cli/filter_mode.h"
#include "cli/tree_walk.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  olvex::CommandLine line = olvex::ParseCommandLine(arguments);

  switch (line.action) {
    case olvex::CommandLine::Action::Help:
      std::cout << olvex::HelpText();
      return kExitDone;
    case olvex::CommandLine::Action::Version:
      std::cout << "olvex " OLVEX_VERSION "\n";
      return kExitDone;
    case olvex::CommandLine::Action::UsageError:
      std::cerr << "olvex: " << line.error << '\n' << olvex::kUsageLine << '\n';
      return kExitUsage;
    case olvex::CommandLine::Action::Run:
      break;
  }
  switch (line.mode) {
    case olvex::CommandLine::Mode::Check:
      return olvex::RunCheck(line, std::cout, std::cerr);
    case olvex::CommandLine::Mode::Filter:
      return olvex::RunFilter(std::cerr);
    case olvex::CommandLine::Mode::Drop:
      break;
  }

  std::optional<olvex::GatheredEntries> entries = olvex::GatherEntries(line, std::cerr);
  if (!entries) return kExitFailed;
  olvex::AnswerSource answers(line);
  if (answers.stream() == nullptr) {
    std::cerr << "olvex: the list is on standard input and there is no terminal to ask on;"
                 " use --yes to convert without asking\n";
    return kExitCancelled;
  }
  olvex::CommandLineDrop drop(
      std::move(entries->paths),
      {*answers.stream(), std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1}, line.assumeYes,
      line.verbose, line.quiet);
  olvex::HandleDrop(drop, &drop);
  if (!drop.confirmed()) return kExitCancelled;
  return entries->failed ? kExitFailed : kExitDone;
}
