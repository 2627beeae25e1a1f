// The drop's share of a POSIX system, as the Win32 backend is the window's:
// the paths given are the drop list, the file system gives their status,
// and the terminal shows the boxes, in the locale's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/drop_platform.h"
#include "platform/posix/name_list.h"
#include "platform/posix/progress_line.h"
#include "platform/posix/terminal_boxes.h"

namespace olvex {

struct TerminalStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // the progress line shows only on a terminal
};

struct TerminalChoices {
  bool assume_yes = false;  // nothing is asked or shown before the conversion
  bool quiet = false;       // the summary is not shown
  std::string codeset;      // the locale's, for the Japanese texts
};

class PosixDropPlatform : public DropPlatform {
 public:
  PosixDropPlatform(NameList paths, TerminalStreams streams, TerminalChoices choices);

  // For an entry found by a walk, an index into `walked`, the folder it was
  // found beneath as the walk listed it; kNamedEntry for one that the user
  // named.
  static constexpr std::uint32_t kNamedEntry = UINT32_MAX;
  void FoundBeneath(std::deque<std::uint32_t> found_in, std::vector<WalkedFolder> walked);

  std::size_t DropCount() override;
  std::filesystem::path DropEntry(std::size_t index) override;
  WalkedFolder DropEntryBeneath(std::size_t index) override;
  bool QueryStatus(const std::filesystem::path& path, FileStatus& status) override;
  bool QueryStatusAhead(std::size_t index, const std::filesystem::path& path,
                        FileStatus& status) override;
  // Gives the number of files on a line of its own, then the box's text.
  bool AskOkCancel(const std::string& text) override;
  bool ShowsConfirmation() override { return !choices_.assume_yes; }
  void ShowOk(const std::string& text) override;
  void DefaultHandling() override;

  // The line that shows how far the conversion got; cleared before any
  // other line on the error stream.
  ProgressLine& progress() { return progress_; }

 protected:
  // The drop was confirmed: the files are about to be converted.
  virtual void OnConfirmed() {}

 private:
  NameList paths_;
  std::deque<std::uint32_t> found_in_;
  std::vector<WalkedFolder> walked_;
  std::size_t current_ = 0;  // the entry last fetched, whose status is asked next
  std::ostream& err_;
  TerminalBoxes boxes_;
  ProgressLine progress_;
  TerminalChoices choices_;
};

}  // namespace olvex
