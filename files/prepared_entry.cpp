#include "files/prepared_entry.h"

#include <cerrno>
#include <new>

#include "files/input_file.h"
#include "files/prepare_conversion.h"

namespace olvex {

PreparedEntry PrepareEntry(Disk& disk, const WriteOptions& options,
                           const std::filesystem::path& path, bool read_only,
                           const std::filesystem::path& beneath, Interruption* interruption,
                           std::uint64_t most_bytes) {
  PreparedEntry entry;
  entry.read_only = read_only;
  try {
    // Before the file is read: a NAME.rw that changes after this look is
    // seen at the turn, when it no longer matches.
    if (read_only) entry.rw_exists = StampOf(OutputName(path, true), entry.rw);
    entry.file.reset(new (std::nothrow) ReplacementFile(disk, options));
    if (entry.file == nullptr) {
      entry.outcome = {.fate = Fate::kCannotOpen, .error = ENOMEM};
      return entry;
    }
    const Preparation preparation{
        .interruption = interruption, .beneath = beneath, .most_bytes = most_bytes};
    entry.outcome = PrepareConversion(path, read_only, *entry.file, entry.source, preparation);
  } catch (...) {
    entry.outcome = {.fate = Fate::kCannotWrite, .error = ENOMEM};
  }
  if (entry.outcome.result() == NotConverted) entry.file.reset();
  return entry;
}

}  // namespace olvex
