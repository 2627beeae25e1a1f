// The workers of a drop when a file finds no room: what they hold ahead
// (new files on the disk, descriptors) may be just what the turn lacks, so
// they let it go and leave the rest of the drop to its turns.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "batch/drop_workers.h"

namespace olvex {
namespace {

TEST(DropWorkersRoom, AfterAPreparationFindsNoRoomNothingIsHeldAheadAndEveryTurnStillComes) {
  constexpr std::size_t kCount = 200;
  constexpr std::size_t kShort = 30;  // the entry that finds no room
  const struct {
    const char* title;
    FileConversion short_of_room;
  } cases[] = {
      {"no disk space", {.fate = Fate::kCannotWrite, .error = ENOSPC}},
      {"no descriptor", {.fate = Fate::kCannotOpen, .error = EMFILE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Preparations begun once its turn came: only those handed out before.
    std::atomic<std::size_t> after_short = 0;
    std::atomic<bool> short_told = false;
    const auto fetch = [](std::size_t index) {
      return DropWorkers::Names{"f" + std::to_string(index) + ".txt", {}};
    };
    const auto prepare = [&](std::size_t index, const DropWorkers::Names&, Interruption&,
                             FolderCache*) {
      if (short_told) ++after_short;
      PreparedEntry entry;
      if (index == kShort) {
        entry.outcome = c.short_of_room;
      } else {
        entry.outcome = {.fate = Fate::kNothingToChange, .error = static_cast<int>(index)};
      }
      return std::optional<PreparedEntry>(std::move(entry));
    };
    DropWorkers workers(4, kCount, 16, fetch, prepare);
    ASSERT_GT(workers.running(), 0u);
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::optional<PreparedEntry> entry = workers.Take(i, [] { return true; });
      if (i == kShort) short_told = true;
      if (i < kShort) {
        // Made before the lack was met: kept, or let go with the rest.
        if (entry) {
          EXPECT_EQ(entry->outcome.error, static_cast<int>(i)) << i;
        }
      } else {
        // Converted at its turn, once the others are let go.
        EXPECT_FALSE(entry.has_value()) << i;
      }
    }
    // Only those already handed out when the lack was met.
    EXPECT_LE(after_short.load(), workers.running());
  }
}

}  // namespace
}  // namespace olvex
