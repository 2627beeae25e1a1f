// One drop made of the command line: the paths are the drop list, the file
// system gives their status, the terminal shows the boxes, and each entry's
// fate can be told on standard error.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "platform/drop_platform.h"
#include "platform/terminal/progress_line.h"
#include "platform/terminal/terminal_boxes.h"

namespace olvex {

struct TerminalStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // the progress line shows only on a terminal
};

class CommandLineDrop final : public DropPlatform, public DropObserver {
 public:
  // With `assumeYes` nothing is asked or shown before the files are
  // converted; with `quiet` the summary is not shown either.
  CommandLineDrop(std::vector<std::string> paths, TerminalStreams streams, bool assumeYes,
                  bool verbose, bool quiet = false);

  // Set once the confirmation was answered OK.
  bool confirmed() const { return confirmed_; }

  std::size_t DropCount() override;
  std::filesystem::path DropEntry(std::size_t index) override;
  bool QueryStatus(const std::filesystem::path& path, FileStatus& status) override;
  bool AskOkCancel(const std::string& text) override;
  void ShowOk(const std::string& text) override;
  void DefaultHandling() override;

  void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
               EntryFate fate) override;

 private:
  std::vector<std::string> paths_;
  std::ostream& err_;
  TerminalBoxes boxes_;
  ProgressLine progress_;
  bool verbose_;
  bool assume_yes_;
  bool quiet_;
  bool confirmed_ = false;
};

}  // namespace olvex
