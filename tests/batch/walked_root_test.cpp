// A walked folder renamed away after the walk listed it, and something else
// put under its name before its entries are opened by that name: the drop
// reads and writes nothing outside the tree that the walk listed, and tells
// every entry of it that it did not convert as changed. With workers too,
// which open the folder ahead of the turns, and at a turn that opens it
// again after the workers did.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/drop_batch.h"
#include "files/folder_birth_posix.h"
#include "files/unique_fd_posix.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"
#endif

namespace olvex {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;
using testing::WriteBytes;

constexpr char kListed[] = "\tin the tree walked\n";
constexpr char kListedConverted[] = "\t\tin the tree walked\r\n";
constexpr char kElsewhere[] = "\tin another tree\n";

// The walk's entries, in its order; big.txt is too large to be converted
// ahead of its turn, so its turn opens the walked folder itself.
const char* const kEntries[] = {"a.txt", "sub/big.txt", "sub/z.txt"};

std::string Big(const char* line) {
  std::string bytes;
  for (int n = 0; n < 10'000; ++n) bytes += line;
  return bytes;
}

// Every name under `folder`, links not followed, with what it holds.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      seen[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      seen[name] = "folder";
    } else {
      seen[name] = ReadBytes(it->path());
    }
  }
  return seen;
}

// The names whose content differs between `a` and `b`, or that only one has.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, held] : a) {
    if (const auto it = b.find(name); it == b.end() || it->second != held) names.push_back(name);
  }
  for (const auto& [name, held] : b) {
    if (!a.contains(name)) names.push_back(name);
  }
  return names;
}

// A walk's drop of `root`, each entry a file as the walk met it, answered
// yes; the folder is told as the walk listed it.
class WalkedDrop final : public DropPlatform, public DropObserver {
 public:
  WalkedDrop(fs::path root, const struct stat& listed) : root_(std::move(root)) {
    walked_ = {root_, static_cast<std::uint64_t>(listed.st_dev),
               static_cast<std::uint64_t>(listed.st_ino)};
  }
  explicit WalkedDrop(const WalkedFolder& listed) : root_(listed.path), walked_(listed) {}
  std::size_t DropCount() override { return std::size(kEntries); }
  fs::path DropEntry(std::size_t index) override { return root_ / kEntries[index]; }
  WalkedFolder DropEntryBeneath(std::size_t) override { return walked_; }
  bool QueryStatus(const fs::path&, FileStatus& status) override {
    status.attributes = 0;
    return true;
  }
  bool QueryStatusAhead(std::size_t, const fs::path& path, FileStatus& status) override {
    return QueryStatus(path, status);
  }
  bool AskOkCancel(const std::string&) override { return true; }
  bool ShowsConfirmation() override { return false; }
  void ShowOk(const std::string&) override {}
  void DefaultHandling() override {}
  void OnEntry(std::size_t, std::size_t, const fs::path&, const FileConversion& outcome) override {
    fates.push_back(outcome.fate);
  }
  void OnFolderNotFlushed(const fs::path& folder, int) override {
    ADD_FAILURE() << "folder not flushed: " << folder;
  }

  std::vector<Fate> fates;

 private:
  fs::path root_;
  WalkedFolder walked_;
};

struct Swap {
  const char* title;
  // What becomes of the walked folder `t` of `base`; null: nothing.
  std::function<void(const fs::path& base)> swap;
};

const Swap kSwaps[] = {
    {"left as it was", nullptr},
    {"renamed, and a link to another folder put under its name",
     [](const fs::path& base) {
       fs::rename(base / "t", base / "t.old");
       fs::create_directory_symlink("elsewhere", base / "t");
     }},
    {"renamed, and a new empty folder made under its name",
     [](const fs::path& base) {
       fs::rename(base / "t", base / "t.old");
       fs::create_directory(base / "t");
     }},
    {"renamed, and nothing put under its name",
     [](const fs::path& base) { fs::rename(base / "t", base / "t.old"); }},
};

void LayTrees(const fs::path& base) {
  fs::create_directories(base / "t" / "sub");
  fs::create_directories(base / "elsewhere" / "sub");
  WriteBytes(base / "t" / "a.txt", kListed);
  WriteBytes(base / "t" / "sub" / "big.txt", Big(kListed));
  WriteBytes(base / "t" / "sub" / "z.txt", kListed);
  WriteBytes(base / "elsewhere" / "a.txt", kElsewhere);
  WriteBytes(base / "elsewhere" / "sub" / "big.txt", Big(kElsewhere));
  WriteBytes(base / "elsewhere" / "sub" / "z.txt", kElsewhere);
}

// When the folder is swapped: before the first open of it by its name,
// on whichever thread, or before the first at a turn, on the calling
// thread, after the workers opened it for the entries they converted ahead.
enum class When { kFirstOpen, kFirstOpenAtATurn };

TEST(WalkedRoot, SwappedBeforeItsEntriesAreOpenedByItsNameNothingOutsideTheTreeIsTouched) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path top = fs::canonical(folder.path());
  for (const Swap& swap : kSwaps) {
    for (const unsigned jobs : {1u, 4u}) {
      for (const When when : {When::kFirstOpen, When::kFirstOpenAtATurn}) {
        SCOPED_TRACE(std::string(swap.title) + ", --jobs " + std::to_string(jobs) +
                     (when == When::kFirstOpen ? ", at the first open" : ", at a turn"));
        for (const auto& entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
        // The drop's trees, and the same trees left as they must end.
        const fs::path base = top / "drop";
        const fs::path expected = top / "expected";
        LayTrees(base);
        LayTrees(expected);
        struct stat listed {};
        ASSERT_EQ(::stat((base / "t").c_str(), &listed), 0);

        RecordingDisk disk;
        disk.base = base;
        const std::thread::id caller = std::this_thread::get_id();
        std::once_flag swapped;
        disk.before_open_folder = [&](const std::string& name) {
          if (name != "t" || swap.swap == nullptr) return;
          if (when == When::kFirstOpenAtATurn && std::this_thread::get_id() != caller) return;
          // Every other open waits here until it is done.
          std::call_once(swapped, [&] { swap.swap(base); });
        };
        WalkedDrop drop(base / "t", listed);
        DropOptions options;
        options.disk = &disk;
        options.jobs = jobs;
        const DropSummary summary = HandleDrop(drop, &drop, options);

        // Only a file converted ahead, from the folder listed, before the
        // swap, is converted: in that folder.
        const bool first_ahead =
            swap.swap == nullptr || (jobs > 1 && when == When::kFirstOpenAtATurn);
        std::vector<Fate> fates;
        for (const char* entry : kEntries) {
          const bool converted = swap.swap == nullptr || (first_ahead && entry == kEntries[0]);
          fates.push_back(converted ? Fate::kConverted : Fate::kChanged);
          if (converted) {
            WriteBytes(expected / "t" / entry,
                       entry == kEntries[1] ? Big(kListedConverted) : kListedConverted);
          }
        }
        if (swap.swap != nullptr) swap.swap(expected);
        EXPECT_EQ(drop.fates, fates);
        EXPECT_EQ(summary.failed, swap.swap == nullptr ? 0u : first_ahead ? 2u : 3u);
        EXPECT_EQ(Differences(Snapshot(base), Snapshot(expected)), std::vector<std::string>{})
            << "touched outside the tree walked, or wrongly in it";
      }
    }
  }
}

// The walk listed t; t was removed and a folder made since took its device
// and inode (ext4 hands out an inode just freed, btrfs a removed
// subvolume's device), and a link to it is put under t's name. Here that
// folder is `elsewhere`, and the walk is told it listed a folder of
// elsewhere's device and inode born when t was: only the birth tells them
// apart, and nothing in elsewhere is touched.
TEST(WalkedRoot, AFolderMadeSinceInTheListedOnesDeviceAndInodeIsNotTheTreeWalked) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path top = fs::canonical(folder.path());
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    for (const auto& entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
    const fs::path base = top / "drop";
    const fs::path expected = top / "expected";
    LayTrees(base);
    LayTrees(expected);
    FileIdentity t;
    FileIdentity other;
    std::int64_t t_born = 0;
    std::int64_t other_born = 0;
    // Birth times can be as coarse as a clock tick: elsewhere is made again
    // until its birth differs from t's.
    for (int tries = 0; tries < 50; ++tries) {
      const UniqueFd t_fd(::open((base / "t").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const UniqueFd other_fd(
          ::open((base / "elsewhere").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(IdentifyFolder(t_fd.get(), t, t_born));
      ASSERT_TRUE(IdentifyFolder(other_fd.get(), other, other_born));
      if (!KeepsBirthTimes(t_fd.get())) t_born = 0;
      if (t_born == 0 || t_born != other_born) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      fs::remove_all(base / "elsewhere");
      LayTrees(base);
    }
    if (t_born == 0 || t_born == other_born) GTEST_SKIP() << "no births kept or told apart here";
    RecordingDisk disk;
    disk.base = base;
    std::once_flag swapped;
    disk.before_open_folder = [&](const std::string& name) {
      if (name != "t") return;
      std::call_once(swapped, [&] {
        fs::rename(base / "t", base / "t.old");
        fs::create_directory_symlink("elsewhere", base / "t");
      });
    };
    WalkedDrop drop(WalkedFolder{base / "t", other.volume, other.file, t_born});
    DropOptions options;
    options.disk = &disk;
    options.jobs = jobs;
    const DropSummary summary = HandleDrop(drop, &drop, options);
    fs::rename(expected / "t", expected / "t.old");
    fs::create_directory_symlink("elsewhere", expected / "t");
    EXPECT_EQ(drop.fates, std::vector<Fate>(std::size(kEntries), Fate::kChanged));
    EXPECT_EQ(summary.failed, std::size(kEntries));
    EXPECT_EQ(Differences(Snapshot(base), Snapshot(expected)), std::vector<std::string>{})
        << "touched outside the tree walked";
  }
}
#endif

}  // namespace
}  // namespace olvex
