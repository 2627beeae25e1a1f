// The handling of one drop: confirmation, conversion of every candidate entry
// in drop order, and the summary.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/drop_platform.h"

namespace olvex {

// What became of one dropped entry.
enum class EntryFate {
  Folder,
  DriveRoot,
  NoStatus,
  Converted,
  ConvertedToRw,
  CannotOpen,
  NotText,
  NothingToChange,
  CannotWrite,
};

class DropObserver {
 public:
  virtual ~DropObserver() = default;
  // Called once per entry of the conversion pass, after it was handled.
  virtual void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
                       EntryFate fate) = 0;
};

// Runs one whole drop against `platform`. `observer` may be null.
void HandleDrop(DropPlatform& platform, DropObserver* observer = nullptr);

}  // namespace olvex
