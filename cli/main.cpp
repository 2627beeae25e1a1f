// olvex: the drop batch on the command line.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "cli/command_line.h"
#include "cli/command_line_drop.h"
#include "cli/interrupt_guard.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

}  // namespace

int main(int argc, char** argv) {
  // A file size limit is then an ordinary write failure: the entry fails,
  // its temporary file is removed, and the run goes on.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  olvex::CommandLine line = olvex::ParseCommandLine(arguments);

  switch (line.action) {
    case olvex::CommandLine::Action::Help:
      std::cout << olvex::HelpText() << std::flush;
      return std::cout ? kExitDone : kExitFailed;
    case olvex::CommandLine::Action::Version:
      std::cout << "olvex " OLVEX_VERSION "\n" << std::flush;
      return std::cout ? kExitDone : kExitFailed;
    case olvex::CommandLine::Action::UsageError:
      std::cerr << "olvex: " << line.error << '\n' << olvex::kUsageLine << '\n';
      return kExitUsage;
    case olvex::CommandLine::Action::Run:
      break;
  }

  olvex::InterruptGuard interrupts;
  olvex::CommandLineDrop drop(std::move(line.paths),
                              {std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1},
                              line.assume_yes, line.verbose, &interrupts);
  olvex::DropOptions options;
  options.write.allow_owner_change = line.allow_chown;
  const olvex::DropSummary summary = olvex::HandleDrop(drop, &drop, options);

  if (summary.interrupted) {
    drop.ClearProgress();
    std::cerr << "olvex: interrupted after " << summary.handled << " of " << drop.DropCount()
              << " entries; " << summary.converted << " converted, the rest left as they were\n"
              << std::flush;
    return interrupts.Deliver(interrupts.Pending());
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "olvex: cannot write the summary to standard output\n";
    return kExitFailed;
  }
  if (!summary.confirmed) return kExitCancelled;
  return summary.failed != 0 ? kExitFailed : kExitDone;
}
