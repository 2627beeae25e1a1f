#include "files/prepared_entry.h"

#include <cerrno>
#include <new>
#include <optional>

#include "files/input_file.h"
#include "files/prepare_conversion.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_stamp_posix.h"
#include "files/unique_fd_posix.h"
#endif

namespace olvex {

namespace {

// A hold on the file that `file` read, by the handle that reads nothing
// through which it was opened; null where none was kept.
std::shared_ptr<const void> HoldRead(const ReplacementFile& file) {
#ifdef _WIN32
  (void)file;
  return nullptr;
#else
  InputFile* const source = file.source();
  if (source == nullptr) return nullptr;
  UniqueFd held(source->TakeLook());
  if (!held.valid()) return nullptr;
  return std::make_shared<const UniqueFd>(std::move(held));
#endif
}

// A hold on the file at `name`, where it is still `identity`.
std::shared_ptr<const void> Hold(Disk& disk, const std::filesystem::path& name,
                                 const FileIdentity& identity) {
#ifdef _WIN32
  (void)disk, (void)name, (void)identity;
  return nullptr;
#else
  const int fd = disk.Look(name);
  if (fd < 0) return nullptr;
  struct stat st;
  if (!disk.StatusOf(fd, name, st) || StampFrom(st).identity != identity) {
    ::close(fd);
    return nullptr;
  }
  return {new int(fd), [](const int* held) {
            ::close(*held);
            delete held;
          }};
#endif
}

// PrepareEntry, for a status that is known (`read_only`) or that the open
// tells.
PreparedEntry Prepare(Disk& disk, const WriteOptions& options, const std::filesystem::path& path,
                      std::optional<bool> status, const WalkedRoot& beneath,
                      Interruption* interruption, std::uint64_t most_bytes, FolderCache* folders) {
  PreparedEntry entry;
  entry.read_only = status.value_or(false);
  // Before the file is read: a NAME.rw that changes after this look is
  // seen at the turn, when it no longer matches.
  const auto look_at_rw = [&](bool read_only) {
    entry.read_only = read_only;
    if (read_only) entry.rw_exists = StampOf(disk, OutputName(path, true), entry.rw);
  };
  try {
    if (status) look_at_rw(*status);
    entry.file.reset(new (std::nothrow) ReplacementFile(disk, options));
    if (entry.file == nullptr) {
      entry.outcome = {.fate = Fate::kCannotOpen, .error = ENOMEM};
      return entry;
    }
    Preparation preparation{.interruption = interruption,
                            .beneath = beneath,
                            .most_bytes = most_bytes,
                            .folders = folders,
                            .keep_look = true};
    if (!status) {
      preparation.status_as_opened = [&](bool read_only) { look_at_rw(read_only); };
    }
    entry.outcome =
        PrepareConversion(path, entry.read_only, *entry.file, entry.source, preparation);
  } catch (...) {
    entry.outcome = {.fate = Fate::kCannotWrite, .error = ENOMEM};
  }
  if (entry.outcome.result() != NotConverted && entry.file->named_early()) {
    // Where new files have a name from the start, none waits ahead of its
    // turn, so that a kill leaves no more of them than one.
    entry.outcome = {.fate = Fate::kInterrupted};
    entry.named_early = true;
  }
  if (entry.outcome.result() == NotConverted) {
    entry.file.reset();
  } else {
    try {
      if (!entry.read_only) {
        // The handle through which the file read was opened: that very file.
        entry.replaced = HoldRead(*entry.file);
        if (entry.replaced == nullptr) {
          entry.replaced = Hold(disk, entry.file->target(), entry.source.identity);
        }
      } else if (entry.rw_exists) {
        entry.replaced = Hold(disk, entry.file->target(), entry.rw.identity);
      }
    } catch (...) {
      // No room for the hold: the turn frees the old content itself.
    }
  }
  return entry;
}

}  // namespace

PreparedEntry PrepareEntry(Disk& disk, const WriteOptions& options,
                           const std::filesystem::path& path, bool read_only,
                           const WalkedRoot& beneath, Interruption* interruption,
                           std::uint64_t most_bytes, FolderCache* folders) {
  return Prepare(disk, options, path, read_only, beneath, interruption, most_bytes, folders);
}

#ifndef _WIN32
PreparedEntry PrepareEntryAsOpened(Disk& disk, const WriteOptions& options,
                                   const std::filesystem::path& path, const WalkedRoot& beneath,
                                   Interruption* interruption, std::uint64_t most_bytes,
                                   FolderCache* folders) {
  return Prepare(disk, options, path, std::nullopt, beneath, interruption, most_bytes, folders);
}
#endif

}  // namespace olvex
