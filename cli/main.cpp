// olvex: the drop batch on the command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "cli/command_line.h"
#include "cli/command_line_drop.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;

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

  olvex::CommandLineDrop drop(std::move(line.paths),
                              {std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1},
                              line.assumeYes, line.verbose);
  olvex::HandleDrop(drop, &drop);
  return drop.confirmed() ? kExitDone : kExitCancelled;
}
