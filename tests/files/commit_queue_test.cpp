// The files of a drop: what reaches the disk in which order, what comes back
// in which order, and what is left when something fails.
#include "files/commit_queue.h"
#include "files/input_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include "tests/support/other_writer.h"
#endif
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {

void PrintTo(const FileConversion& c, std::ostream* os) {
  *os << "{fate " << static_cast<int>(c.fate) << ", error " << c.error << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::Events;
using testing::PlaceEvent;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;

constexpr std::string_view kBefore = "\tindented\n";
constexpr std::string_view kAfter = "\t\tindented\r\n";

// Where time is not what a test is about, files may wait as long as it takes.
constexpr WaitLimits kNoTimeLimit{.longest = std::chrono::hours(1)};

struct Entry {
  std::string name;
  bool read_only = false;
};

class CommitQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    base_ = fs::canonical(folder_.path());
    disk_.base = base_;
  }
  fs::path Lay(const std::string& name, std::string_view bytes = kBefore) {
    folder_.Write(name, bytes);
    return base_ / name;
  }
  // Converts one entry.
  void Convert(CommitQueue& queue, std::size_t index, const fs::path& path, bool read_only) {
    queue.Convert(index, path, read_only);
  }
  // Hands the entries to a queue and finishes it. With `caller_looks`, the
  // caller looks at each name just before, as a drop reads its status, and
  // hands the queue what it saw.
  void Run(const std::vector<Entry>& entries, WaitLimits limits = kNoTimeLimit,
           WriteOptions options = {}, bool caller_looks = false) {
    CommitQueue queue(disk_, options, outcomes_, limits);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const fs::path path = base_ / entries[i].name;
      SystemDisk system;
      FileStamp looked;
      const bool named = caller_looks && StampOf(system, path, looked);
      queue.Reach(path, named ? &looked : nullptr);
      Convert(queue, i, path, entries[i].read_only);
    }
    queue.Finish();
  }
  // The temporary files and backups left anywhere under the folder.
  std::vector<std::string> Leftovers() const { return folder_.Leftovers(); }

  TempFolder folder_;
  fs::path base_;
  RecordingDisk disk_;
  testing::ToldOutcomes outcomes_;
};

const FileConversion kConverted{.fate = Fate::kConverted};
const FileConversion kToRw{.fate = Fate::kConvertedToRw};

// Each file's content is on the disk before it is put in place, and each
// folder that took a file is flushed after its last one, before the queue is
// done.
TEST_F(CommitQueueTest, FlushesBeforeEachRenameAndEachFolderAfterItsLast) {
  const struct {
    const char* title;
    std::vector<std::string> files;
    bool shares;
    WaitLimits limits;
    std::vector<std::string> events;
  } cases[] = {
      {.title = "one file",
       .files = {"a.txt"},
       .shares = true,
       .limits = kNoTimeLimit,
       .events = Events({"flush a.txt", PlaceEvent("a.txt"), "folder ."})},
      {.title = "many files share one flush of their file system",
       .files = {"a.txt", "b.txt", "c.txt"},
       .shares = true,
       .limits = kNoTimeLimit,
       .events = Events({"flushfs", "written a.txt", PlaceEvent("a.txt"), "written b.txt",
                         PlaceEvent("b.txt"), "written c.txt", PlaceEvent("c.txt"), "folder ."})},
      {.title = "files too large to wait are flushed one by one",
       .files = {"a.txt", "b.txt"},
       .shares = true,
       .limits = {.bytes = 4, .longest = std::chrono::hours(1)},
       .events = Events(
           {"flush a.txt", PlaceEvent("a.txt"), "flush b.txt", PlaceEvent("b.txt"), "folder ."})},
      {.title = "no more files wait than one flush may serve",
       .files = {"a.txt", "b.txt", "c.txt"},
       .shares = true,
       .limits = {.files = 2, .longest = std::chrono::hours(1)},
       .events = Events({"flushfs", "written a.txt", PlaceEvent("a.txt"), "written b.txt",
                         PlaceEvent("b.txt"), "flush c.txt", PlaceEvent("c.txt"), "folder ."})},
      {.title = "a file system that does not flush as a whole",
       .files = {"a.txt", "b.txt"},
       .shares = false,
       .limits = kNoTimeLimit,
       .events = Events(
           {"flush a.txt", PlaceEvent("a.txt"), "flush b.txt", PlaceEvent("b.txt"), "folder ."})},
      {.title = "two folders, each flushed once after its files are in place",
       .files = {"d1/a.txt", "d2/b.txt", "d1/c.txt"},
       .shares = true,
       .limits = kNoTimeLimit,
       .events = Events({"flushfs", "written d1/a.txt", PlaceEvent("d1/a.txt"), "written d2/b.txt",
                         PlaceEvent("d2/b.txt"), "written d1/c.txt", PlaceEvent("d1/c.txt"),
                         "folder d1", "folder d2"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<Entry> entries;
    for (const std::string& name : c.files) {
      Lay(name);
      entries.push_back({name});
    }
    disk_.events.clear();
    disk_.shares = c.shares;
    outcomes_.told.clear();
    Run(entries, c.limits);
    EXPECT_EQ(disk_.events, c.events);
    EXPECT_EQ(outcomes_.told, std::vector<FileConversion>(c.files.size(), kConverted));
    for (const std::string& name : c.files) EXPECT_EQ(ReadBytes(base_ / name), kAfter) << name;
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(CommitQueueTest, NothingIsInPlaceBeforeItsFlushAndOutcomesComeInDropOrder) {
  Lay("a.txt");
  Lay("same.txt", "no change\r\n");
  Lay("binary.dat", "\x01\x02\n");
  Lay("r.txt");
  std::vector<std::string> seen_at_flush;
  disk_.before_flush = [&](const std::string&) {
    seen_at_flush.push_back(ReadBytes(base_ / "a.txt"));
  };
  disk_.shares = false;  // every file flushed on its own: the hook sees each
  Run({{"a.txt"}, {"same.txt"}, {"binary.dat"}, {"missing.txt"}, {"r.txt", true}});

  EXPECT_EQ(seen_at_flush, (std::vector<std::string>{std::string(kBefore), std::string(kAfter)}));
  EXPECT_EQ(outcomes_.told, (std::vector<FileConversion>{
                                kConverted,
                                {.fate = Fate::kNothingToChange},
                                {.fate = Fate::kNotText},
                                {.fate = Fate::kCannotOpen, .error = ENOENT},
                                kToRw,
                            }));
  EXPECT_EQ(ReadBytes(base_ / "r.txt"), kBefore);
  EXPECT_EQ(ReadBytes(base_ / "r.txt.rw"), kAfter);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CommitQueueTest, FailuresOfTheDiskFailOnlyTheirFile) {
  const struct {
    const char* title;
    bool shares;
    std::vector<std::string> failing;
    std::vector<FileConversion> told;
    bool folder_unflushed;
  } cases[] = {
      {.title = "a content flush fails: that file is not placed",
       .shares = false,
       .failing = {"flush a.txt"},
       .told = {{.fate = Fate::kCannotWrite, .error = EIO}, kConverted},
       .folder_unflushed = false},
      {.title = "the flush of the file system fails: each file is flushed on its own",
       .shares = true,
       .failing = {"flushfs"},
       .told = {kConverted, kConverted},
       .folder_unflushed = false},
      {.title = "a check after the shared flush fails",
       .shares = true,
       .failing = {"written a.txt"},
       .told = {{.fate = Fate::kCannotWrite, .error = EIO}, kConverted},
       .folder_unflushed = false},
      {.title = "putting a file in place fails",
       .shares = true,
       .failing = {PlaceEvent("b.txt")},
       .told = {kConverted, {.fate = Fate::kCannotPlace, .error = EIO}},
       .folder_unflushed = false},
      {.title = "the folder flush fails: told, the files stay converted",
       .shares = true,
       .failing = {"folder ."},
       .told = {kConverted, kConverted},
       .folder_unflushed = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Lay("a.txt");
    Lay("b.txt");
    disk_.shares = c.shares;
    disk_.failing = c.failing;
    disk_.events.clear();
    outcomes_.told.clear();
    outcomes_.unflushed.clear();
    Run({{"a.txt"}, {"b.txt"}});
    EXPECT_EQ(outcomes_.told, c.told);
    EXPECT_EQ(outcomes_.unflushed.size(), c.folder_unflushed ? 1u : 0u);
    for (const auto& [name, outcome] : {std::pair{"a.txt", c.told[0]}, {"b.txt", c.told[1]}}) {
      EXPECT_EQ(ReadBytes(base_ / name), outcome.fate == Fate::kConverted ? kAfter : kBefore)
          << name;
    }
    EXPECT_TRUE(Leftovers().empty());
    if (c.failing == std::vector<std::string>{"flushfs"}) {
      EXPECT_EQ(disk_.events, Events({"flushfs (fails)", "flush a.txt", PlaceEvent("a.txt"),
                                      "flush b.txt", PlaceEvent("b.txt"), "folder ."}));
    }
  }
}

// Without a lease (a file system or a user that gets none), the file's
// status tells of the change. Here the writer is this test itself, which a
// lease would keep waiting.
constexpr WriteOptions kNoLease{.lease = false};

TEST_F(CommitQueueTest, AFileChangedWhileItWaitedIsLeftAsTheOtherWriterMadeIt) {
  Lay("a.txt");
  Lay("b.txt");
  disk_.shares = false;
  disk_.before_flush = [&](const std::string& name) {
    if (name == "a.txt") testing::WriteBytes(base_ / "a.txt", "NEW\n");
  };
  Run({{"a.txt"}, {"b.txt"}}, kNoTimeLimit, kNoLease);
  EXPECT_EQ(outcomes_.told, (std::vector<FileConversion>{{.fate = Fate::kChanged}, kConverted}));
  EXPECT_EQ(ReadBytes(base_ / "a.txt"), "NEW\n");
  EXPECT_EQ(ReadBytes(base_ / "b.txt"), kAfter);
  EXPECT_TRUE(Leftovers().empty());
}

// The same whether the queue looks at each name itself or takes the look
// of its caller.
TEST_F(CommitQueueTest, WhatTheDropMadeIsConvertedOnceWhateverNameItComesUnder) {
  for (const bool caller_looks : {false, true}) {
    SCOPED_TRACE(caller_looks ? "the caller's look" : "the queue's own look");
    for (const auto& entry : fs::directory_iterator(base_)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove(entry.path());
    }
    outcomes_.told.clear();
    Lay("a.txt");
    Lay("r.txt");
    fs::permissions(base_ / "r.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<Entry> entries = {{"a.txt"}, {"./a.txt"}};
    const FileConversion repeat{.fate = Fate::kRepeat};
    std::vector<FileConversion> told = {{.fate = Fate::kConverted, .other_links = true}, repeat};
    std::error_code error;
    fs::create_symlink("a.txt", base_ / "link.txt", error);
#ifdef _WIN32
    // Windows grants symbolic links only to some users, and Wine makes none:
    // the other names are still tried.
    if (error) {
      RecordProperty("not_run", "the symbolic link: " + error.message());
    } else
#endif
    {
      ASSERT_FALSE(error) << error.message();
      entries.push_back({"link.txt"});
      told.push_back(repeat);
    }
    // Another name of the file read still leads to the old content: it is
    // converted as a file of its own.
    fs::create_hard_link(base_ / "a.txt", base_ / "hard.txt");
    entries.insert(entries.end(), {{"hard.txt"}, {"r.txt", true}, {"r.txt.rw"}});
    told.insert(told.end(), {kConverted, kToRw, repeat});
    Run(entries, kNoTimeLimit, {}, caller_looks);
    EXPECT_EQ(outcomes_.told, told);
    EXPECT_EQ(ReadBytes(base_ / "a.txt"), kAfter);
    EXPECT_EQ(ReadBytes(base_ / "hard.txt"), kAfter);
    FileStamp a, hard;
    SystemDisk disk;
    ASSERT_TRUE(StampOf(disk, base_ / "a.txt", a) && StampOf(disk, base_ / "hard.txt", hard));
    EXPECT_NE(a.identity, hard.identity);
    EXPECT_EQ(ReadBytes(base_ / "r.txt.rw"), kAfter);
  }
}

#ifndef _WIN32
// Where the caller hands in its look at each name, the queue does not look
// at the names of files that wait together again.
TEST_F(CommitQueueTest, TheCallersLookAtANameServesAsTheQueues) {
  for (const bool caller_looks : {false, true}) {
    SCOPED_TRACE(caller_looks ? "the caller's look" : "the queue's own look");
    outcomes_.told.clear();
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) Lay(name);
    disk_.record_status = true;
    disk_.events.clear();
    Run({{"a.txt"}, {"b.txt"}, {"c.txt"}}, kNoTimeLimit, {}, caller_looks);
    EXPECT_EQ(outcomes_.told, (std::vector<FileConversion>(3, kConverted)));
    std::vector<std::string> looks;
    for (const std::string& event : disk_.events) {
      // The looks up of a name, not those of an open file or of a name in
      // its folder held just before it is put in place.
      if (event.starts_with("status ") && event.ends_with(".txt") &&
          !event.starts_with("status open ") && !event.starts_with("status in ")) {
        looks.push_back(event);
      }
    }
    // Its own look at each name but the first, which nothing waits before.
    const std::vector<std::string> own = {"status b.txt", "status c.txt"};
    EXPECT_EQ(looks, caller_looks ? std::vector<std::string>{} : own);
  }
}
#endif

TEST_F(CommitQueueTest, AbandonedFilesStillWaitingKeepTheirOldBytesAndThosePlacedLast) {
  Lay("placed.txt");
  Lay("a.txt");
  Lay("b.txt");
  {
    CommitQueue queue(disk_, {}, outcomes_, kNoTimeLimit);
    Convert(queue, 0, base_ / "placed.txt", false);
    queue.Reach(base_ / "not-there-yet.txt");  // puts placed.txt in place
    Convert(queue, 1, base_ / "a.txt", false);
    Convert(queue, 2, base_ / "b.txt", true);
#ifdef _WIN32
    EXPECT_EQ(Leftovers().size(), 2u);  // complete, waiting for their flush
#else
    EXPECT_TRUE(Leftovers().empty());  // complete, but unnamed until put in place
#endif
    queue.Abandon();
  }
  EXPECT_EQ(outcomes_.told,
            (std::vector<FileConversion>{
                kConverted, {.fate = Fate::kInterrupted}, {.fate = Fate::kInterrupted}}));
  EXPECT_EQ(ReadBytes(base_ / "placed.txt"), kAfter);
  EXPECT_EQ(ReadBytes(base_ / "a.txt"), kBefore);
  EXPECT_FALSE(fs::exists(base_ / "b.txt.rw"));
  EXPECT_TRUE(Leftovers().empty());
  // What is in place lasts: its folder is flushed on the way out too.
  EXPECT_EQ(disk_.events, Events({"flush placed.txt", PlaceEvent("placed.txt"), "folder ."}));
}

TEST_F(CommitQueueTest, AFileLeftUnderItsOwnNameButWithAnotherTimeIsChanged) {
  // Same name, same size, same file: only its modification time tells that
  // someone wrote it.
  Lay("a.txt");
  disk_.shares = false;
  const fs::file_time_type long_ago = fs::last_write_time(base_ / "a.txt") - std::chrono::hours(24);
  disk_.before_flush = [&](const std::string&) {
    testing::WriteBytes(base_ / "a.txt", "\tINDENTED\n");
    fs::last_write_time(base_ / "a.txt", long_ago);
  };
  Run({{"a.txt"}}, kNoTimeLimit, kNoLease);
  EXPECT_EQ(outcomes_.told, (std::vector<FileConversion>{{.fate = Fate::kChanged}}));
  EXPECT_EQ(ReadBytes(base_ / "a.txt"), "\tINDENTED\n");
}

TEST_F(CommitQueueTest, ANameRwIsNeverMoreReadableThanItsSource) {
#ifdef _WIN32
  // Windows has no modes: what a NAME.rw must not keep of its source there
  // is the read-only attribute.
  const DWORD sources[] = {FILE_ATTRIBUTE_READONLY,
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
  for (const DWORD attributes : sources) {
    SCOPED_TRACE(attributes);
    const fs::path source = Lay("r.txt");
    fs::remove(base_ / "r.txt.rw");
    ASSERT_TRUE(::SetFileAttributesW(source.c_str(), attributes));
    outcomes_.told.clear();
    Run({{"r.txt", true}});
    ASSERT_EQ(outcomes_.told, std::vector<FileConversion>{kToRw});
    const DWORD rw = ::GetFileAttributesW((base_ / "r.txt.rw").c_str());
    ASSERT_NE(rw, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(rw & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_TRUE(::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
#else
  const struct {
    unsigned source;
    unsigned rw;
  } cases[] = {{0444, 0644}, {0440, 0640}, {0400, 0600}, {0404, 0604}, {0555, 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const fs::path source = Lay("r.txt");
    fs::remove(base_ / "r.txt.rw");
    ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
    outcomes_.told.clear();
    Run({{"r.txt", true}});
    ASSERT_EQ(outcomes_.told, std::vector<FileConversion>{kToRw});
    struct stat st {};
    ASSERT_EQ(::stat((base_ / "r.txt.rw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.rw);
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  }
#endif
}

TEST_F(CommitQueueTest, ANameNotThereYetWaitsForTheFilesBeforeIt) {
  Lay("r.txt");
  fs::permissions(base_ / "r.txt",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  CommitQueue queue(disk_, {}, outcomes_, kNoTimeLimit);
  Convert(queue, 0, base_ / "r.txt", true);
  EXPECT_FALSE(fs::exists(base_ / "r.txt.rw"));
  queue.Reach(base_ / "r.txt.rw");  // may be the NAME.rw still waiting
  EXPECT_TRUE(fs::exists(base_ / "r.txt.rw"));
  Convert(queue, 1, base_ / "r.txt.rw", false);
  queue.Finish();
  EXPECT_EQ(outcomes_.told, (std::vector<FileConversion>{kToRw, {.fate = Fate::kRepeat}}));
}

#ifndef _WIN32
// A program that opens a waiting file for writing (an appender) gets its
// open while the queue is busy with the next entry, not at the queue's next
// look. That file was read before the program wrote: it is not put in
// place, and keeps its old bytes with the program's line.
TEST_F(CommitQueueTest, AProgramOpeningAWaitingFileForWritingIsNotKeptWaiting) {
  if (!testing::LeasesIn(base_)) GTEST_SKIP() << "this user gets no read lease on " << base_;
  Lay("a.txt");
  Lay("b.txt");
  disk_.shares = true;  // a.txt waits for a flush shared with b.txt
  testing::OtherWriter writer(base_ / "a.txt", "\tappended\n", false);
  bool started = false;
  bool came_back = false;
  disk_.before_read = [&](const std::string& name) {
    if (name != "b.txt" || std::exchange(started, true)) return;
    writer.Start();
    came_back = writer.Done();
  };
  Run({{"a.txt"}, {"b.txt"}});
  EXPECT_TRUE(came_back) << "the open waited for the queue to look";
  EXPECT_EQ(outcomes_.told,
            (std::vector<FileConversion>{{.fate = Fate::kOpenForWriting}, kConverted}));
  EXPECT_EQ(ReadBytes(base_ / "a.txt"), std::string(kBefore) + "\tappended\n");
  EXPECT_EQ(ReadBytes(base_ / "b.txt"), kAfter);
  EXPECT_TRUE(Leftovers().empty());
}
#endif

}  // namespace
}  // namespace olvex
