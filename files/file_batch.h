// The conversion of many files in a row. Each file is converted as
// ConvertFileWithDetail would, but its new content may wait, complete in its
// temporary file, until Settle puts the waiting files in place together: one
// flush to disk then serves them all, instead of one wait for every file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "files/convert_file.h"

namespace olvex {

class ReplacementFile;
struct FileIdentity;

class FileBatch {
 public:
  // Long enough to gather many small files, short enough that someone
  // else's change to a waiting file is rarely overwritten and that an
  // interrupted drop leaves little undone.
  static constexpr std::chrono::milliseconds kLongestWait{500};
  // How many finished files one flush of their file system may serve.
  static constexpr std::size_t kMostWaiting = 64;

  // A finished file waits `longest_wait` at most: then the batch is Full.
  explicit FileBatch(std::chrono::milliseconds longest_wait = kLongestWait);
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  // Files still waiting are dropped: their targets keep the old bytes.
  ~FileBatch();

  // Whether `path`, or its NAME.rw, may be a file that a waiting conversion
  // replaces or creates. Ask before anything looks at `path`, and Settle
  // first on true: a file must be seen as the conversions before it left it.
  bool MayTouchWaiting(const std::filesystem::path& path) const;

  // Converts `path` (into NAME.rw when `readOnly` is not 0) and returns the
  // outcome, or nothing when the new content waits for Settle.
  std::optional<FileConversion> Convert(const std::filesystem::path& path, int readOnly);

  // True when the waiting files are to be put in place now (as many or as
  // large as may wait, or waiting long enough): Settle before the next Convert.
  bool Full() const;

  // Puts the waiting files in place and tells their outcomes, in the order
  // in which they were converted. The list lives until the next call.
  const std::vector<FileConversion>& Settle();

 private:
  bool Keep(const std::optional<FileIdentity>& source, std::unique_ptr<ReplacementFile>& file,
            const FileConversion& conversion);
  void PersistFolders();

  // The waiting files and what each will be once in place; all reserved to
  // the limit, so that keeping a file allocates nothing.
  std::vector<std::unique_ptr<ReplacementFile>> waiting_;
  std::vector<FileConversion> outcomes_;
  std::vector<FileConversion> settled_;  // what the last Settle handed out
  std::vector<FileIdentity> touched_;    // their sources and existing targets
  std::uint64_t waiting_bytes_ = 0;      // their new contents together
  std::chrono::milliseconds longest_wait_;
  std::chrono::steady_clock::time_point first_waiting_since_;
};

}  // namespace olvex
