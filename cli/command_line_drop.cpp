#include "cli/command_line_drop.h"

#include <ostream>
#include <utility>

#include "cli/entry_report.h"
#include "platform/posix/file_status.h"

namespace olvex {

CommandLineDrop::CommandLineDrop(std::vector<std::string> paths, TerminalStreams streams,
                                 bool assumeYes, bool verbose, bool quiet)
    : paths_(std::move(paths)),
      err_(streams.err),
      boxes_(streams.in, streams.err, streams.out, assumeYes),
      progress_(streams.err, streams.errIsTerminal),
      verbose_(verbose),
      assume_yes_(assumeYes),
      quiet_(quiet) {}

std::size_t CommandLineDrop::DropCount() { return paths_.size(); }

std::filesystem::path CommandLineDrop::DropEntry(std::size_t index) {
  return std::filesystem::path(paths_.at(index));
}

bool CommandLineDrop::QueryStatus(const std::filesystem::path& path, FileStatus& status) {
  return QueryPosixFileStatus(path, status);
}

bool CommandLineDrop::AskOkCancel(const std::string& text) {
  confirmed_ = assume_yes_ || boxes_.AskOkCancel(text);
  progress_.Start();
  return confirmed_;
}

void CommandLineDrop::ShowOk(const std::string& text) {
  progress_.Clear();
  if (!quiet_) boxes_.ShowOk(text);
}

void CommandLineDrop::DefaultHandling() {}  // a terminal has no message to pass on

void CommandLineDrop::OnEntry(std::size_t index, std::size_t count,
                              const std::filesystem::path& path, EntryFate fate) {
  if (verbose_) {
    progress_.Clear();
    err_ << EntryReport(path, fate) << '\n' << std::flush;
  }
  progress_.Update(index + 1, count);
}

}  // namespace olvex
