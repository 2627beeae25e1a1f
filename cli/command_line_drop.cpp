/*
 * Tells on the error stream what became of each entry of a drop, and lets an interrupt wait until
 * the entry under way is done. OnConfirmed starts holding interrupts back, and StopRequested then
 * says whether one came. OnEntry writes the reports of one entry and moves the progress on; each
 * message clears the progress line first, so that the two do not mix.
 */
#include "cli/command_line_drop.h"

#include <sys/stat.h>

#include <cstring>
#include <ostream>
#include <utility>

#include "cli/entry_report.h"

namespace olvex {

// Only codeset is moved out of choices, so verbose can still be read after the base is built.
CommandLineDrop::CommandLineDrop(NameList paths, TerminalStreams streams, DropChoices choices,
                                 InterruptGuard* interrupts)
    : PosixDropPlatform(std::move(paths), streams,
                        {.assume_yes = choices.assume_yes,
                         .quiet = choices.quiet,
                         .codeset = std::move(choices.codeset)}),
      err_(streams.err),
      verbose_(choices.verbose),
      interrupts_(interrupts) {}

// Until the answer, an interrupt ends the command at once; from here on it
// waits for the entry under way.
void CommandLineDrop::OnConfirmed() {
  if (interrupts_ != nullptr) interrupts_->Hold();
}

// Without a guard this is never true.
bool CommandLineDrop::StopRequested() {
  return interrupts_ != nullptr && interrupts_->Pending() != 0;
}

void CommandLineDrop::OnEntry(std::size_t index, std::size_t count,
                              const std::filesystem::path& path, const FileConversion& outcome) {
  if (verbose_ || ToldAlways(outcome)) {
    progress().Clear();
    err_ << "olvex: " << EntryReport(path, outcome) << '\n';
  }
  if (!outcome.left.empty()) {
    progress().Clear();
    err_ << "olvex: " << LeftReport(outcome) << '\n';
  }
  if (outcome.other_links) {
    progress().Clear();
    err_ << "olvex: " << OtherLinksReport(path) << '\n';
  }
  if (outcome.unmarked != 0 && verbose_) {
    const std::string parent = path.parent_path().native();
    const std::string folder = parent.empty() ? std::string(".") : parent;
    // insert tells whether the folder is new, so later files in it add no message. A bare a.txt
    // has no parent and counts under ".".
    if (unmarked_folders_.insert(folder).second) {
      progress().Clear();
      err_ << "olvex: " << UnmarkedReport(folder, outcome.unmarked) << '\n';
    }
  }
  err_.flush();
  // index starts at 0: after the first of 5 entries this shows 1 of 5.
  progress().Update(index + 1, count);
}

void CommandLineDrop::OnFolderNotFlushed(const std::filesystem::path& folder, int error) {
  progress().Clear();
  err_ << "olvex: " << ShownName(folder.native())
       << ": cannot flush the folder: " << std::strerror(error) << '\n'
       << std::flush;
}

}  // namespace olvex
