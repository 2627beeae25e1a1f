// One drop made of the command line: the POSIX backend gives the drop list,
// the status and the boxes, and each entry's fate is told on standard error
// (failures always, the rest with --verbose), each message starting
// "olvex: ".
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch/drop_batch.h"
#include "cli/interrupt_guard.h"
#include "platform/posix/posix_drop_platform.h"

namespace olvex {

struct DropChoices {
  bool assume_yes = false;  // nothing is asked or shown before the conversion
  bool verbose = false;     // every entry is told, not only the failures
  bool quiet = false;       // the summary is not shown either
  std::string codeset;      // the locale's, for the Japanese texts
};

class CommandLineDrop final : public PosixDropPlatform, public DropObserver {
 public:
  // `interrupts`, when given, holds interrupts back once the files are
  // being converted, and tells the drop when one came.
  CommandLineDrop(NameList paths, TerminalStreams streams, DropChoices choices,
                  InterruptGuard* interrupts = nullptr);

  bool StopRequested() override;

  void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
               const FileConversion& outcome) override;
  void OnFolderNotFlushed(const std::filesystem::path& folder, int error) override;

  // Clears the progress line, for a last report on the error stream.
  void ClearProgress() { progress().Clear(); }

 private:
  void OnConfirmed() override;

  std::ostream& err_;
  bool verbose_;
  InterruptGuard* interrupts_;
  // Folders whose files could not be marked, each told once.
  std::set<std::string> unmarked_folders_;
};

}  // namespace olvex
