// A receiver of a commit queue that keeps what it is told, for tests to
// compare: each entry's outcome and name, in the order told, which must be
// the order the entries were handed in, and each folder that could not be
// flushed.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <utility>
#include <vector>

#include "files/commit_queue.h"

namespace olvex::testing {

class ToldOutcomes final : public CommitQueue::Receiver {
 public:
  void OnOutcome(std::size_t index, const std::filesystem::path& path,
                 const FileConversion& outcome) override {
    EXPECT_EQ(index, told.size()) << "told out of order: " << path;
    told.push_back(outcome);
    paths.push_back(path);
  }
  void OnFolderNotFlushed(const std::filesystem::path& folder, int error) override {
    unflushed.emplace_back(folder, error);
  }

  std::vector<Fate> Fates() const {
    std::vector<Fate> fates;
    for (const FileConversion& outcome : told) fates.push_back(outcome.fate);
    return fates;
  }
  void Clear() {
    told.clear();
    paths.clear();
    unflushed.clear();
  }

  std::vector<FileConversion> told;
  std::vector<std::filesystem::path> paths;  // beside told
  std::vector<std::pair<std::filesystem::path, int>> unflushed;
};

}  // namespace olvex::testing
