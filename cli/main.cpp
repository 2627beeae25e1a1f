// olvex: the drop batch on the command line, and its check and filter modes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "cli/answer_source.h"
#include "cli/check_mode.h"
#include "cli/command_line.h"
#include "cli/command_line_drop.h"
#include "cli/cpu_count.h"
#include "cli/exit_status.h"
#include "cli/filter_mode.h"
#include "cli/interrupt_guard.h"
#include "cli/tree_walk.h"
#include "platform/posix/locale_text.h"

namespace {

// Converts the gathered files as one drop.
int RunDrop(const olvex::CommandLine& line) {
  std::optional<olvex::GatheredEntries> entries = olvex::GatherEntries(line, std::cerr);
  if (!entries) return olvex::kExitFailed;
  olvex::AnswerSource answers(line);
  if (answers.stream() == nullptr) {
    std::cerr << "olvex: the list is on standard input and there is no terminal to ask on;"
                 " use --yes to convert without asking\n";
    return olvex::kExitCancelled;
  }
  olvex::InterruptGuard interrupts;
  olvex::CommandLineDrop drop(
      std::move(entries->paths),
      {*answers.stream(), std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1},
      {.assume_yes = line.assume_yes,
       .verbose = line.verbose,
       .quiet = line.quiet,
       .codeset = olvex::LocaleCodeset()},
      &interrupts);
  drop.FoundBeneath(std::move(entries->found_in), std::move(entries->walked));
  olvex::DropOptions options;
  options.write.allow_owner_change = line.allow_chown;
  // Each file written says so, and a file that says so is not converted
  // twice: the conversion would double its indentation again.
  options.write.mark = "olvex " OLVEX_VERSION;
  options.write.leave_marked = !line.again;
  options.jobs =
      line.jobs != 0 ? line.jobs : std::min(olvex::CpuCount().Get(), olvex::kMostDefaultJobs);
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
    return olvex::kExitFailed;
  }
  if (!summary.confirmed) {
    std::cerr << "olvex: cancelled; nothing was changed\n";
    return olvex::kExitCancelled;
  }
  return summary.failed != 0 || summary.folders_unflushed != 0 || entries->failed
             ? olvex::kExitFailed
             : olvex::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  // A standard descriptor closed by the caller would be the number of the
  // next file opened, which would then take the output meant for it.
  const bool output_closed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
      return olvex::kExitFailed;
    }
  }
  // A file size limit is then an ordinary write failure: the entry fails,
  // its temporary file is removed, and the run goes on. A closed pipe on
  // standard output or error is a write error too, not the end of the run
  // before its folders are flushed.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  olvex::CommandLine line = olvex::ParseCommandLine(arguments);

  switch (line.action) {
    case olvex::CommandLine::Action::kHelp:
      std::cout << olvex::HelpText() << std::flush;
      return std::cout ? olvex::kExitDone : olvex::kExitFailed;
    case olvex::CommandLine::Action::kVersion:
      std::cout << "olvex " OLVEX_VERSION "\n" << std::flush;
      return std::cout ? olvex::kExitDone : olvex::kExitFailed;
    case olvex::CommandLine::Action::kUsageError:
      std::cerr << "olvex: " << line.error << '\n' << olvex::kUsageLine << '\n';
      return olvex::kExitUsage;
    case olvex::CommandLine::Action::kRun:
      break;
  }
  // The filter's text and the check's list or diff are the result: with
  // nowhere to go, nothing is read or looked at. The drop's result is its
  // files; a caller that closed its output asked not to see the summary.
  if (output_closed && line.mode != olvex::CommandLine::Mode::kDrop) {
    std::cerr << "olvex: standard output: " << std::strerror(EBADF) << '\n';
    return olvex::kExitFailed;
  }
  try {
    switch (line.mode) {
      case olvex::CommandLine::Mode::kCheck:
        return olvex::RunCheck(line, std::cout, std::cerr);
      case olvex::CommandLine::Mode::kFilter:
        return olvex::RunFilter(std::cerr);
      case olvex::CommandLine::Mode::kDrop:
        return RunDrop(line);
    }
  } catch (const std::exception& error) {
    // Out of memory: the drop's temporary files went with it, unwound; the
    // check writes nothing.
    std::cerr << "olvex: " << error.what() << '\n';
  }
  return olvex::kExitFailed;
}
