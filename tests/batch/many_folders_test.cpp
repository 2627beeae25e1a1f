// A drop over more folders than the process may hold open at once: each
// folder that took a file is kept for one flush at the end, and those kept
// must not use up the descriptors that the next files need.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/commit_queue.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;
using testing::WriteBytes;

TEST(ManyFolders, EveryFileIsConvertedAndEveryFolderFlushedWhateverTheirNumber) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a limit on open descriptors";
#else
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::canonical(folder.path());
  constexpr int kFolders = 40;
  std::vector<fs::path> files;
  for (int i = 0; i < kFolders; ++i) {
    const fs::path sub = base / ("d" + std::to_string(i));
    fs::create_directory(sub);
    files.push_back(sub / "f.txt");
    WriteBytes(files.back(), "\tindented\n");
  }
  RecordingDisk disk;
  disk.base = base;
  // Room for far fewer folders than the drop has.
  disk.descriptors = testing::OpenDescriptors() + 12;
  testing::ToldOutcomes fates;
  {
    CommitQueue queue(disk, {}, fates);
    for (std::size_t i = 0; i < files.size(); ++i) {
      queue.Reach(files[i]);
      queue.Convert(i, files[i], false);
    }
    queue.Finish();
  }
  // Each outcome by its folder, so that a failure names where it began.
  std::vector<std::string> told;
  std::vector<std::string> converted;
  for (std::size_t i = 0; i < fates.told.size(); ++i) {
    told.push_back(fates.paths[i].parent_path().filename().string() + " " +
                   std::to_string(static_cast<int>(fates.told[i].fate)) + " " +
                   std::to_string(fates.told[i].error));
  }
  for (int i = 0; i < kFolders; ++i) {
    converted.push_back("d" + std::to_string(i) + " " +
                        std::to_string(static_cast<int>(Fate::kConverted)) + " 0");
  }
  EXPECT_EQ(told, converted);
  EXPECT_GT(disk.descriptors_refused, 0u) << "no entry ran short of descriptors";
  EXPECT_TRUE(fates.unflushed.empty());
  for (const fs::path& file : files) EXPECT_EQ(ReadBytes(file), "\t\tindented\r\n") << file;
  // Each folder is flushed after its file went in place, before the end.
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = "d" + std::to_string(i);
    const auto flushed = std::find_if(disk.events.begin(), disk.events.end(), [&](const auto& e) {
      return e.starts_with("folder ") && e.find(name) != std::string::npos &&
             e.size() == std::string("folder ").size() + name.size();
    });
    EXPECT_NE(flushed, disk.events.end()) << name << " not flushed";
  }
#endif
}

}  // namespace
}  // namespace olvex
