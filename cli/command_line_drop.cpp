#include "cli/command_line_drop.h"

#include <sys/stat.h>

#include <cstring>
#include <ostream>
#include <utility>

#include "cli/entry_report.h"
#include "cli/tree_walk.h"
#include "platform/posix/file_status.h"

namespace olvex {

CommandLineDrop::CommandLineDrop(NameList paths, TerminalStreams streams, DropChoices choices,
                                 InterruptGuard* interrupts)
    : paths_(std::move(paths)),
      err_(streams.err),
      boxes_(streams.in, streams.err, streams.out, choices.assume_yes),
      progress_(streams.err, streams.err_is_terminal),
      choices_(choices),
      interrupts_(interrupts) {}

std::size_t CommandLineDrop::DropCount() { return paths_.size(); }

void CommandLineDrop::FoundBeneath(std::deque<std::uint32_t> found_in,
                                   std::vector<std::string> walked) {
  found_in_ = std::move(found_in);
  walked_ = std::move(walked);
}

std::filesystem::path CommandLineDrop::DropEntry(std::size_t index) {
  current_ = index;
  return std::filesystem::path(paths_.view(index));
}

std::filesystem::path CommandLineDrop::DropEntryBeneath(std::size_t index) {
  if (index >= found_in_.size() || found_in_[index] == GatheredEntries::kNamed) return {};
  return walked_.at(found_in_[index]);
}

bool CommandLineDrop::QueryStatus(const std::filesystem::path& path, FileStatus& status) {
  // A link that a walk met is not followed even for its status: it is an
  // entry of its own, that the conversion tells as a link.
  if (struct stat st; !DropEntryBeneath(current_).empty() &&
                      path.native() == paths_.view(current_) && ::lstat(path.c_str(), &st) == 0 &&
                      S_ISLNK(st.st_mode)) {
    status = {};
    return true;
  }
  return QueryPosixFileStatus(path, status);
}

bool CommandLineDrop::AskOkCancel(const std::string& text) {
  const bool confirmed = choices_.assume_yes || boxes_.AskOkCancel(text);
  // Until the answer, an interrupt ends the command at once; from here on it
  // waits for the entry under way.
  if (confirmed && interrupts_ != nullptr) interrupts_->Hold();
  progress_.Start();
  return confirmed;
}

void CommandLineDrop::ShowOk(const std::string& text) {
  progress_.Clear();
  if (!choices_.quiet) boxes_.ShowOk(text);
}

void CommandLineDrop::DefaultHandling() {}  // a terminal has no message to pass on

bool CommandLineDrop::StopRequested() {
  return interrupts_ != nullptr && interrupts_->Pending() != 0;
}

void CommandLineDrop::OnEntry(std::size_t index, std::size_t count,
                              const std::filesystem::path& path, const FileConversion& outcome) {
  if (choices_.verbose || ToldAlways(outcome)) {
    progress_.Clear();
    err_ << EntryReport(path, outcome) << '\n';
  }
  if (!outcome.left.empty()) {
    progress_.Clear();
    err_ << "olvex: " << PrintableName(outcome.left.native())
         << ": a temporary file that could not be removed\n";
  }
  if (outcome.other_links) {
    progress_.Clear();
    err_ << OtherLinksReport(path) << '\n';
  }
  err_.flush();
  progress_.Update(index + 1, count);
}

void CommandLineDrop::OnFolderNotFlushed(const std::filesystem::path& folder, int error) {
  progress_.Clear();
  err_ << "olvex: " << PrintableName(folder.native())
       << ": cannot flush the folder: " << std::strerror(error) << '\n'
       << std::flush;
}

}  // namespace olvex
