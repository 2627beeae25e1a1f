// One drop made of the command line: the paths are the drop list, the file
// system gives their status, the terminal shows the boxes, and each entry's
// fate is told on standard error (failures always, the rest with --verbose).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "cli/interrupt_guard.h"
#include "cli/name_list.h"
#include "platform/drop_platform.h"
#include "platform/terminal/progress_line.h"
#include "platform/terminal/terminal_boxes.h"

namespace olvex {

struct TerminalStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // the progress line shows only on a terminal
};

struct DropChoices {
  bool assume_yes = false;  // nothing is asked or shown before the conversion
  bool verbose = false;     // every entry is told, not only the failures
  bool quiet = false;       // the summary is not shown either
};

class CommandLineDrop final : public DropPlatform, public DropObserver {
 public:
  // `interrupts`, when given, holds interrupts back once the files are
  // being converted, and tells the drop when one came.
  CommandLineDrop(NameList paths, TerminalStreams streams, DropChoices choices,
                  InterruptGuard* interrupts = nullptr);

  // Where a walk found the entries: for each, an index into `walked`, or
  // GatheredEntries::kNamed for one that the user named.
  void FoundBeneath(std::deque<std::uint32_t> found_in, std::vector<std::string> walked);

  std::size_t DropCount() override;
  std::filesystem::path DropEntry(std::size_t index) override;
  std::filesystem::path DropEntryBeneath(std::size_t index) override;
  bool QueryStatus(const std::filesystem::path& path, FileStatus& status) override;
  bool AskOkCancel(const std::string& text) override;
  void ShowOk(const std::string& text) override;
  void DefaultHandling() override;
  bool StopRequested() override;

  void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
               const FileConversion& outcome) override;
  void OnFolderNotFlushed(const std::filesystem::path& folder, int error) override;

  // Clears the progress line, for a last report on the error stream.
  void ClearProgress() { progress_.Clear(); }

 private:
  NameList paths_;
  std::deque<std::uint32_t> found_in_;
  std::vector<std::string> walked_;
  std::size_t current_ = 0;  // the entry last fetched, whose status is asked next
  std::ostream& err_;
  TerminalBoxes boxes_;
  ProgressLine progress_;
  DropChoices choices_;
  InterruptGuard* interrupts_;
};

}  // namespace olvex
