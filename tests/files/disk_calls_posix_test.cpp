// The calls of the disk that a drop makes for each file, in order: a run of
// files in one folder opens that folder once and acts on every file through
// it; a file named by the user is opened beneath its folder, and only a
// name that is a link is looked at by following it.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/commit_queue.h"
#include "tests/files/inode_flags_posix.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::RecordingDisk;
using testing::TempFolder;

constexpr char kToConvert[] = "\tindented\n";
constexpr char kConverted[] = "\t\tindented\r\n";

class DiskCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    base_ = fs::canonical(folder_.path());
    disk_.base = base_;
    disk_.record_reads = true;
    disk_.record_creates = true;
  }
  // Converts the entries, named relative to the folder, as one drop.
  std::vector<std::string> Drop(const std::vector<std::string>& entries, std::size_t wait) {
    disk_.events.clear();
    testing::ToldOutcomes told;
    {
      CommitQueue queue(disk_, {}, told, {.files = wait});
      for (std::size_t index = 0; index < entries.size(); ++index) {
        const fs::path path = base_ / entries[index];
        queue.Reach(path);
        queue.Convert(index, path, false);
      }
      queue.Finish();
    }
    EXPECT_EQ(told.told.size(), entries.size());
    for (const FileConversion& outcome : told.told) EXPECT_EQ(outcome.fate, Fate::kConverted);
    return disk_.events;
  }

  TempFolder folder_;
  fs::path base_;
  RecordingDisk disk_;
};

// Each file: its open and read, its unnamed new file, and, once flushed,
// its naming, exchange and the old content's removal; each folder: one
// open for a run of its files, and one flush before the end.
TEST_F(DiskCalls, ARunOfFilesInOneFolderOpensItOnceAndActsThroughIt) {
  const auto file = [](const std::string& name) {
    return std::vector<std::string>{"open " + name, "read " + name, "create unnamed " + name};
  };
  const auto placed = [](const std::string& name, bool shared_flush) {
    const fs::path parent = fs::path(name).parent_path();
    const std::string temp = parent.empty() ? "temp" : (parent / "temp").string();
    return std::vector<std::string>{shared_flush ? "written " + name : "flush " + name,
                                    "link " + temp, "exchange " + name, "remove " + temp};
  };
  using Calls = std::vector<std::string>;
  const auto join = [](std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const struct {
    const char* title;
    std::vector<std::string> entries;
    std::size_t wait;  // files that may wait for one flush of their file system
    Calls expected;
  } cases[] = {
      {"one file",
       {"a.txt"},
       64,
       join({{"open folder ."}, file("a.txt"), placed("a.txt", false), {"folder ."}})},
      {"three files in one folder, one flush for them all",
       {"a.txt", "b.txt", "c.txt"},
       64,
       join({{"open folder ."},
             file("a.txt"),
             file("b.txt"),
             file("c.txt"),
             {"flushfs"},
             placed("a.txt", true),
             placed("b.txt", true),
             placed("c.txt", true),
             {"folder ."}})},
      {"two files in one folder, each put in place at once",
       {"a.txt", "b.txt"},
       1,
       join({{"open folder ."},
             file("a.txt"),
             placed("a.txt", false),
             file("b.txt"),
             placed("b.txt", false),
             {"folder ."}})},
      {"two folders, one after the other",
       {"d1/a.txt", "d1/b.txt", "d2/a.txt", "d2/b.txt"},
       1,
       join({{"open folder d1"},
             file("d1/a.txt"),
             placed("d1/a.txt", false),
             file("d1/b.txt"),
             placed("d1/b.txt", false),
             {"open folder d2"},
             file("d2/a.txt"),
             placed("d2/a.txt", false),
             file("d2/b.txt"),
             placed("d2/b.txt", false),
             {"folder d1", "folder d2"}})},
      {"two folders in turn: each turn opens its folder again, each is flushed once",
       {"d1/a.txt", "d2/a.txt", "d1/b.txt"},
       1,
       join({{"open folder d1"},
             file("d1/a.txt"),
             placed("d1/a.txt", false),
             {"open folder d2"},
             file("d2/a.txt"),
             placed("d2/a.txt", false),
             {"open folder d1"},
             file("d1/b.txt"),
             placed("d1/b.txt", false),
             {"folder d1", "folder d2"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    for (const std::string& entry : c.entries) {
      fs::create_directories((base_ / entry).parent_path());
      testing::WriteBytes(base_ / entry, kToConvert);
    }
    disk_.shares_asked = 0;
    EXPECT_EQ(Drop(c.entries, c.wait), c.expected);
    // Whether files may wait for one flush: asked once, for the one file
    // system, where they may.
    EXPECT_EQ(disk_.shares_asked, c.wait > 1 ? 1u : 0u);
    for (const std::string& entry : c.entries) {
      EXPECT_EQ(testing::ReadBytes(base_ / entry), kConverted) << entry;
    }
  }
}

// A name that is a link is refused beneath its folder and then followed:
// the file behind it is converted through its own folder, which is opened
// for it alone, while the folder of the name stays for the next entry.
TEST_F(DiskCalls, ANameThatIsALinkIsFollowedAndItsFileHandledThroughItsOwnFolder) {
  fs::create_directories(base_ / "real");
  testing::WriteBytes(base_ / "real" / "a.txt", kToConvert);
  testing::WriteBytes(base_ / "b.txt", kToConvert);
  fs::create_symlink("real/a.txt", base_ / "link.txt");
  const std::vector<std::string> expected = {
      "open folder .", "open link.txt", "look link.txt", "open folder real", "open real/a.txt",
      "read real/a.txt", "create unnamed real/a.txt", "flush real/a.txt", "link real/temp",
      "exchange real/a.txt", "remove real/temp",
      // The next entry, in the folder of the link's name, shares it.
      "open b.txt", "read b.txt", "create unnamed b.txt", "flush b.txt", "link temp",
      "exchange b.txt", "remove temp", "folder real", "folder ."};
  EXPECT_EQ(Drop({"link.txt", "b.txt"}, 1), expected);
  EXPECT_EQ(testing::ReadBytes(base_ / "real" / "a.txt"), kConverted);
  EXPECT_TRUE(fs::is_symlink(base_ / "link.txt"));
}

// Names relative to the working folder lead through it whatever is done to
// its name: the look at a folder's name before each entry is made for a
// folder that has one, a subfolder here, and not for the working folder,
// even where that is renamed between two entries.
TEST_F(DiskCalls, TheWorkingFolderIsNotLookedUpByItsNameBeforeEachEntry) {
  const std::vector<std::string> files = {"a.txt", "b.txt",     "c.txt",    "x.txt",
                                          "y.txt", "sub/d.txt", "sub/e.txt"};
  for (const std::string& name : files) {
    fs::create_directories((base_ / name).parent_path());
    testing::WriteBytes(base_ / name, kToConvert);
  }
  const fs::path before = fs::current_path();
  const fs::path moved = fs::path(base_) += "-moved";
  ASSERT_EQ(::chdir(base_.c_str()), 0);
  disk_.record_status = true;
  disk_.events.clear();
  testing::ToldOutcomes told;
  {
    CommitQueue queue(disk_, {}, told, {.files = 1});
    const std::vector<std::string> entries = {"a.txt",   "b.txt",     "c.txt",    "./x.txt",
                                              "./y.txt", "sub/d.txt", "sub/e.txt"};
    for (std::size_t index = 0; index < entries.size(); ++index) {
      // Moved away, with nothing under its old name.
      if (entries[index] == "c.txt") {
        fs::rename(base_, moved);
        disk_.base = moved;
      }
      queue.Reach(entries[index]);
      queue.Convert(index, entries[index], false);
    }
    queue.Finish();
  }
  const std::vector<std::string> events = disk_.events;
  ASSERT_EQ(::chdir(before.c_str()), 0);
  const bool was_moved = fs::exists(moved);
  if (was_moved) fs::rename(moved, base_);
  ASSERT_TRUE(was_moved);
  ASSERT_EQ(told.told.size(), files.size());
  for (const FileConversion& outcome : told.told) EXPECT_EQ(outcome.fate, Fate::kConverted);
  for (const std::string& name : files) {
    EXPECT_EQ(testing::ReadBytes(base_ / name), kConverted) << name;
  }
  std::vector<std::string> looks;
  for (const std::string& event : events) {
    // A look up of a name from the working folder: not one in a folder held
    // (status in), nor one of an open file.
    if (event.starts_with("status ") && !event.starts_with("status open ") &&
        !event.starts_with("status in ")) {
      looks.push_back(event);
    }
  }
  // The subfolder is looked up again for its second file; the working
  // folder never.
  EXPECT_EQ(looks, std::vector<std::string>{"status sub"});
}

// What the new file is given of the file it replaces, in the order that
// matters: the inode flags while it is still empty (C must be), the owner
// before the mode (a chown clears set-user-ID), the attributes and the mark
// before the mode, which comes last (an access list's mask), all before the
// flush that the new content is put in place after. A NAME.rw drops the
// access list it inherited, and takes the source's group where it can.
TEST_F(DiskCalls, TheNewFileIsGivenWhatItKeepsBeforeItsFirstByteAndBeforeItsFlush) {
  const auto kept = [](const std::vector<std::string>& events) {
    std::vector<std::string> calls;
    for (const std::string& event : events) {
      for (const char* step :
           {"create", "write", "inode flags", "set inode flags", "owner", "list attributes",
            "get attribute", "set attribute", "remove attribute", "mark", "mode", "flush"}) {
        if (event.starts_with(std::string(step) + " ")) {
          calls.push_back(event);
          break;
        }
      }
    }
    return calls;
  };
  disk_.record_writes = true;
  disk_.record_metadata = true;
  const struct {
    const char* title;
    bool read_only;
    std::vector<std::string> expected;
  } cases[] = {
      {"in place",
       false,
       {"create unnamed a.txt", "inode flags a.txt", "inode flags a.txt", "set inode flags a.txt",
        "write a.txt", "owner a.txt", "list attributes a.txt", "list attributes a.txt",
        "get attribute a.txt user.note", "set attribute a.txt user.note", "mark a.txt",
        "mode a.txt", "flush a.txt"}},
      {"a NAME.rw",
       true,
       {"create unnamed a.txt.rw", "write a.txt.rw",
        "remove attribute a.txt.rw system.posix_acl_access", "owner a.txt.rw", "mark a.txt.rw",
        "mode a.txt.rw", "flush a.txt.rw"}},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    const fs::path file = base_ / "a.txt";
    testing::WriteBytes(file, kToConvert);
    ASSERT_EQ(::setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
    if (!testing::NoDumpFlag(file, true))
      GTEST_SKIP() << "the file system here keeps no inode flags";
    ASSERT_EQ(::chown(file.c_str(), 1234, 1234), 0);
    disk_.events.clear();
    testing::ToldOutcomes told;
    {
      CommitQueue queue(disk_, {.mark = "test 1", .leave_marked = true}, told, {.files = 1});
      queue.Reach(file);
      queue.Convert(0, file, c.read_only);
      queue.Finish();
    }
    ASSERT_EQ(told.told.size(), 1u);
    EXPECT_EQ(told.told[0].fate, c.read_only ? Fate::kConvertedToRw : Fate::kConverted);
    EXPECT_EQ(kept(disk_.events), c.expected);
  }
}

}  // namespace
}  // namespace olvex
