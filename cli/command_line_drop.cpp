#include "cli/command_line_drop.h"

#include <cstring>
#include <ostream>
#include <utility>

#include "cli/entry_report.h"
#include "cli/locale_text.h"
#include "platform/posix/file_status.h"

namespace olvex {

CommandLineDrop::CommandLineDrop(std::vector<std::string> paths, TerminalStreams streams,
                                 DropChoices choices, InterruptGuard* interrupts)
    : paths_(std::move(paths)),
      err_(streams.err),
      boxes_(streams.in, streams.err, streams.out, choices.assume_yes),
      progress_(streams.err, streams.err_is_terminal),
      choices_(choices),
      interrupts_(interrupts) {}

std::size_t CommandLineDrop::DropCount() { return paths_.size(); }

std::filesystem::path CommandLineDrop::DropEntry(std::size_t index) {
  return std::filesystem::path(paths_.at(index));
}

bool CommandLineDrop::QueryStatus(const std::filesystem::path& path, FileStatus& status) {
  return QueryPosixFileStatus(path, status);
}

bool CommandLineDrop::AskOkCancel(const std::string& text) {
  if (!choices_.assume_yes) {
    // How much is at stake, on a line of its own before the box's own text.
    err_ << "olvex: " << paths_.size() << (paths_.size() == 1 ? " file\n" : " files\n");
  }
  const bool confirmed =
      choices_.assume_yes || boxes_.AskOkCancel(InCodeset(text, choices_.codeset));
  // Until the answer, an interrupt ends the command at once; from here on it
  // waits for the entry under way.
  if (confirmed && interrupts_ != nullptr) interrupts_->Hold();
  progress_.Start();
  return confirmed;
}

void CommandLineDrop::ShowOk(const std::string& text) {
  progress_.Clear();
  if (!choices_.quiet) boxes_.ShowOk(InCodeset(text, choices_.codeset));
}

void CommandLineDrop::DefaultHandling() {}  // a terminal has no message to pass on

bool CommandLineDrop::StopRequested() {
  return interrupts_ != nullptr && interrupts_->Pending() != 0;
}

void CommandLineDrop::OnEntry(std::size_t index, std::size_t count,
                              const std::filesystem::path& path, const FileConversion& outcome) {
  if (choices_.verbose || ToldAlways(outcome)) {
    progress_.Clear();
    err_ << "olvex: " << EntryReport(path, outcome) << '\n';
  }
  if (outcome.other_links) {
    progress_.Clear();
    err_ << "olvex: " << OtherLinksReport(path) << '\n';
  }
  if (outcome.unmarked != 0 && choices_.verbose) {
    const std::string parent = path.parent_path().native();
    const std::string folder = parent.empty() ? std::string(".") : parent;
    if (unmarked_folders_.insert(folder).second) {
      progress_.Clear();
      err_ << "olvex: " << UnmarkedReport(folder, outcome.unmarked) << '\n';
    }
  }
  err_.flush();
  progress_.Update(index + 1, count);
}

void CommandLineDrop::OnFolderNotFlushed(const std::filesystem::path& folder, int error) {
  progress_.Clear();
  err_ << "olvex: " << ShownName(folder.native())
       << ": cannot flush the folder: " << std::strerror(error) << '\n'
       << std::flush;
}

}  // namespace olvex
