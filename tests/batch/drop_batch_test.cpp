// The handling of one drop against a scripted platform: the statuses and the
// answer come from the script, the files are real so that a conversion that
// must (or must not) happen shows on disk.
#include "batch/drop_batch.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/drop_texts.h"
#ifndef _WIN32
#include "tests/support/other_writer.h"
#endif
#include "tests/support/recording_disk.h"
#include "tests/support/repeat.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

using testing::ExpectedConfirmation;
using testing::ExpectedSummary;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// File contents and what the conversion makes of them.
constexpr std::string_view kNeedsChange = "\tindented\n";
constexpr std::string_view kNeedsChangeConverted = "\t\tindented\r\n";
constexpr std::string_view kNoChange = "plain\r\ntext\r\n";
constexpr std::string_view kNotText = "\x01\x02 binary\n";

constexpr unsigned kRo = kAttributeReadOnly;
constexpr unsigned kDir = kAttributeDirectory;

struct FakeEntry {
  std::string name;                  // relative to the test folder; "C:\" stays as it is
  std::optional<std::string> bytes;  // file content on disk; none: nothing on disk
  std::optional<unsigned> status;    // attributes reported; none: the query fails
};

class FakePlatform final : public DropPlatform, public DropObserver {
 public:
  FakePlatform(std::vector<FakeEntry> entries, bool answer_ok)
      : entries_(std::move(entries)), answer_ok_(answer_ok) {}

  std::size_t DropCount() override {
    calls.push_back("count");
    return entries_.size();
  }
  std::filesystem::path DropEntry(std::size_t index) override {
    calls.push_back("entry " + std::to_string(index));
    return entries_.at(index).name;
  }
  bool QueryStatus(const std::filesystem::path& path, FileStatus& status) override {
    calls.push_back("status " + path.string());
    if (asked && before_status_at_turn) before_status_at_turn(path.string());
    return Scripted(path, status);
  }
  // The status that the script gives `path` now.
  bool Scripted(const std::filesystem::path& path, FileStatus& status) {
    for (const FakeEntry& entry : entries_) {
      if (entry.name != path.string()) continue;
      if (const auto it = changed_status.find(entry.name); asked && it != changed_status.end()) {
        status.attributes = it->second;
        return true;
      }
      if (!entry.status) return false;
      status.attributes = *entry.status;
      return true;
    }
    ADD_FAILURE() << "status of an entry never dropped: " << path;
    return false;
  }
  // From the workers: the same statuses, recorded apart.
  bool QueryStatusAhead(std::size_t index, const std::filesystem::path& path,
                        FileStatus& status) override {
    const std::lock_guard lock(ahead_mutex_);
    ahead.push_back(index);
    const FakeEntry& entry = entries_.at(index);
    EXPECT_EQ(entry.name, path.string());
    if (ahead_told_by_open) {
      status = {};
      status.told_by_open = true;
      return true;
    }
    if (const auto it = status_ahead.find(entry.name); it != status_ahead.end()) {
      status.attributes = it->second;
      return true;
    }
    if (const auto it = changed_status.find(entry.name); asked && it != changed_status.end()) {
      status.attributes = it->second;
      return true;
    }
    if (!entry.status) return false;
    status.attributes = *entry.status;
    return true;
  }
  bool ShowsConfirmation() override { return shows_confirmation; }
  bool AskOkCancel(const std::string& text) override {
    calls.push_back("ask");
    asked = true;
    questions.push_back(text);
    return answer_ok_;
  }
  void ShowOk(const std::string& text) override {
    calls.push_back("show");
    reports.push_back(text);
  }
  void DefaultHandling() override { calls.push_back("default"); }
  bool StopRequested() override { return stop_from != 0 && ++stop_asks >= stop_from; }

  void OnEntry(std::size_t index, std::size_t count, const std::filesystem::path& path,
               const FileConversion& outcome) override {
    EXPECT_EQ(count, entries_.size());
    EXPECT_EQ(path, entries_.at(index).name);
    EXPECT_EQ(index, fates.size()) << "entries reported out of order";
    fates.push_back(outcome.fate);
  }
  void OnFolderNotFlushed(const std::filesystem::path& folder, int) override {
    ADD_FAILURE() << "folder not flushed: " << folder;
  }

  // The user asks to stop at this question of the batch (1 for the first),
  // and the answer stays yes; 0: never.
  int stop_from = 0;
  int stop_asks = 0;

  // Statuses that differ once the confirmation was answered.
  std::map<std::string, unsigned> changed_status;
  // Statuses that a worker reads ahead, where they differ from the turn's.
  std::map<std::string, unsigned> status_ahead;
  // A worker reads no status ahead: the file's open tells it, as on POSIX.
  bool ahead_told_by_open = false;
  // Run after the question before an entry's status is read, with its name.
  std::function<void(const std::string&)> before_status_at_turn;

  // False: the answer was given beforehand, and the question is not shown.
  bool shows_confirmation = true;
  std::atomic<bool> asked = false;
  std::vector<std::string> calls;
  std::vector<std::size_t> ahead;  // the entries whose status a worker read
  std::vector<std::string> questions;
  std::vector<std::string> reports;
  std::vector<Fate> fates;

 private:
  std::vector<FakeEntry> entries_;
  bool answer_ok_;
  std::mutex ahead_mutex_;
};

// Runs the test with the test folder as the working folder, so that entry
// names, the drive root "C:\" among them, are real files there.
class DropBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  static void Lay(const std::vector<FakeEntry>& entries) {
    for (const FakeEntry& entry : entries) {
      if (entry.bytes && !TheDriveItself(entry.name)) WriteBytes(entry.name, *entry.bytes);
    }
  }

  // On Windows "C:\" names the drive itself, not a file of the test folder:
  // nothing is laid there, and the disk is not checked there.
  static bool TheDriveItself(const std::string& name) {
#ifdef _WIN32
    return name.size() == 3 && name[1] == ':' && name[2] == '\\';
#else
    (void)name;
    return false;
#endif
  }

  // In the build tree rather than the system's temporary folder, which may be
  // a file system where converted files are not held back to be flushed
  // together.
  TempFolder folder_{std::filesystem::current_path()};
  std::filesystem::path previous_;
};

struct DropCase {
  const char* title;
  std::vector<FakeEntry> entries;
  bool answer_ok;
  bool notice;                   // text 2 in the confirmation
  std::size_t prescan_looks;     // entries fetched before the confirmation
  std::optional<int> converted;  // the summary's count; none: no summary
  bool rw_notice;                // text 4 in the summary
  std::vector<Fate> fates;
};

const DropCase kCases[] = {
    {.title = "empty drop list",
     .entries = {},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 0,
     .converted = 0,
     .rw_notice = false,
     .fates = {}},
    {.title = "only folders, one of them read-only",
     .entries = {{"a", std::string(kNeedsChange), kDir},
                 {"b", std::string(kNeedsChange), kDir | kRo}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 2,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kFolder, Fate::kFolder}},
    {.title = "read-only folder brings no notice",
     .entries = {{"ro-folder", std::string(kNeedsChange), kDir | kRo}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 1,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kFolder}},
    {.title = "drive root reading as a read-only file is still a drive root",
     .entries = {{"C:\\", std::string(kNeedsChange), kRo}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 1,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kDriveRoot}},
    {.title = "drive root whose status cannot be read",
     .entries = {{"C:\\", std::string(kNeedsChange), {}}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 1,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kDriveRoot}},
    {.title = "one writable file that needs a change",
     .entries = {{"w.txt", std::string(kNeedsChange), 0}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 1,
     .converted = 1,
     .rw_notice = false,
     .fates = {Fate::kConverted}},
    {.title = "read-only then writable, both needing a change",
     .entries = {{"r.txt", std::string(kNeedsChange), kRo},
                 {"w.txt", std::string(kNeedsChange), 0}},
     .answer_ok = true,
     .notice = true,
     .prescan_looks = 1,
     .converted = 2,
     .rw_notice = true,
     .fates = {Fate::kConvertedToRw, Fate::kConverted}},
    {.title = "read-only file that is not text",
     .entries = {{"r.bin", std::string(kNotText), kRo}},
     .answer_ok = true,
     .notice = true,
     .prescan_looks = 1,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kNotText}},
    {.title = "read-only non-text file beside a converted read-only file",
     .entries = {{"r.bin", std::string(kNotText), kRo}, {"r.txt", std::string(kNeedsChange), kRo}},
     .answer_ok = true,
     .notice = true,
     .prescan_looks = 1,
     .converted = 1,
     .rw_notice = true,
     .fates = {Fate::kNotText, Fate::kConvertedToRw}},
    {.title = "files that need no change",
     .entries = {{"a.txt", std::string(kNoChange), 0}, {"b.txt", std::string(kNoChange), kRo}},
     .answer_ok = true,
     .notice = true,
     .prescan_looks = 2,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kNothingToChange, Fate::kNothingToChange}},
    {.title = "write-protected file behind a folder and a drive root",
     .entries = {{"folder", std::string(kNeedsChange), kDir},
                 {"C:\\", std::string(kNeedsChange), 0},
                 {"r.txt", std::string(kNeedsChange), kRo}},
     .answer_ok = true,
     .notice = true,
     .prescan_looks = 3,
     .converted = 1,
     .rw_notice = true,
     .fates = {Fate::kFolder, Fate::kDriveRoot, Fate::kConvertedToRw}},
    {.title = "pre-scan stops at the first write-protected file",
     .entries = {{"w.txt", std::string(kNeedsChange), 0},
                 {"r1.txt", std::string(kNeedsChange), kRo},
                 {"r2.txt", std::string(kNeedsChange), kRo}},
     .answer_ok = true,
     .notice = true,
     .prescan_looks = 2,
     .converted = 3,
     .rw_notice = true,
     .fates = {Fate::kConverted, Fate::kConvertedToRw, Fate::kConvertedToRw}},
    {.title = "entry whose status cannot be read fails",
     .entries = {{"unknown.txt", std::string(kNeedsChange), {}},
                 {"w.txt", std::string(kNeedsChange), 0}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 2,
     .converted = 1,
     .rw_notice = false,
     .fates = {Fate::kNoStatus, Fate::kConverted}},
    {.title = "missing file",
     .entries = {{"gone.txt", {}, 0}},
     .answer_ok = true,
     .notice = false,
     .prescan_looks = 1,
     .converted = 0,
     .rw_notice = false,
     .fates = {Fate::kCannotOpen}},
    {.title = "cancel converts nothing",
     .entries = {{"w.txt", std::string(kNeedsChange), 0},
                 {"r.txt", std::string(kNeedsChange), kRo}},
     .answer_ok = false,
     .notice = true,
     .prescan_looks = 2,
     .converted = {},
     .rw_notice = false,
     .fates = {}},
    {.title = "cancel with only folders",
     .entries = {{"a", std::string(kNeedsChange), kDir}},
     .answer_ok = false,
     .notice = false,
     .prescan_looks = 1,
     .converted = {},
     .rw_notice = false,
     .fates = {}},
};

// Each case also with the answer given beforehand (the command's --yes):
// then no question is shown, and the pre-scan, which serves only the
// question's notice, is not made; the rest is the same.
TEST_F(DropBatch, HandlesEachDropAsDescribed) {
  for (const DropCase& c : kCases) {
    for (const bool shown : {true, false}) {
      SCOPED_TRACE(std::string(c.title) + (shown ? "" : ", answered beforehand"));
      for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
        std::filesystem::remove_all(left.path());
      }
      Lay(c.entries);

      FakePlatform platform(c.entries, c.answer_ok);
      platform.shows_confirmation = shown;
      HandleDrop(platform, &platform);

      ASSERT_EQ(platform.questions.size(), 1u);
      EXPECT_EQ(platform.questions[0], ExpectedConfirmation(shown && c.notice));

      // The pre-scan: count, then entry and status pairs up to where it stopped.
      std::vector<std::string> expected = {"count"};
      for (std::size_t i = 0; shown && i < c.prescan_looks; ++i) {
        expected.push_back("entry " + std::to_string(i));
        expected.push_back("status " + c.entries[i].name);
      }
      expected.push_back("ask");
      if (c.converted) {
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
          expected.push_back("entry " + std::to_string(i));
          expected.push_back("status " + c.entries[i].name);
        }
        expected.push_back("show");
      }
      expected.push_back("default");
      EXPECT_EQ(platform.calls, expected);

      if (c.converted) {
        ASSERT_EQ(platform.reports.size(), 1u);
        EXPECT_EQ(platform.reports[0], ExpectedSummary(*c.converted, c.rw_notice));
      } else {
        EXPECT_TRUE(platform.reports.empty());
      }
      EXPECT_EQ(platform.fates, c.fates);

      // What the disk shows must agree with each entry's fate.
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const FakeEntry& entry = c.entries[i];
        const Fate fate = i < platform.fates.size() ? platform.fates[i] : Fate::kFolder;
        const std::filesystem::path rw = entry.name + ".rw";
        SCOPED_TRACE(entry.name);
        if (TheDriveItself(entry.name)) continue;
        if (!entry.bytes) {
          EXPECT_FALSE(std::filesystem::exists(entry.name));
        } else if (fate == Fate::kConverted) {
          EXPECT_EQ(ReadBytes(entry.name), kNeedsChangeConverted);
        } else {
          EXPECT_EQ(ReadBytes(entry.name), *entry.bytes);
        }
        if (fate == Fate::kConvertedToRw) {
          EXPECT_EQ(ReadBytes(rw), kNeedsChangeConverted);
        } else {
          EXPECT_FALSE(std::filesystem::exists(rw));
        }
      }
    }
  }
}

TEST_F(DropBatch, ConversionPassReadsEachStatusAgain) {
  // Writable at the pre-scan, write-protected by the time it is converted:
  // no notice was shown, yet the output goes to the ".rw" name.
  const std::vector<FakeEntry> entries = {{"w.txt", std::string(kNeedsChange), 0},
                                          {"f.txt", std::string(kNeedsChange), kDir}};
  Lay(entries);
  FakePlatform platform(entries, true);
  platform.changed_status = {{"w.txt", kRo}, {"f.txt", 0}};
  HandleDrop(platform, &platform);

  EXPECT_EQ(platform.questions.at(0), ExpectedConfirmation(false));
  EXPECT_EQ(platform.reports.at(0), ExpectedSummary(2, true));
  EXPECT_EQ(platform.fates, (std::vector{Fate::kConvertedToRw, Fate::kConverted}));
  EXPECT_EQ(ReadBytes("w.txt"), kNeedsChange);
  EXPECT_EQ(ReadBytes("w.txt.rw"), kNeedsChangeConverted);
  EXPECT_EQ(ReadBytes("f.txt"), kNeedsChangeConverted);
}

// New contents may wait to be put in place together; an entry must still
// find what the entries before it left on disk, and no file is converted
// twice in one drop, under whatever name.
TEST_F(DropBatch, EachEntrySeesWhatTheEntriesBeforeItWrote) {
  const struct {
    const char* title;
    std::vector<FakeEntry> entries;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::vector<Fate> fates;
    std::vector<std::pair<std::string, std::string_view>> after;  // name, content
  } cases[] = {
      {"the same file twice",
       {{"w.txt", std::string(kNeedsChange), 0}, {"w.txt", std::string(kNeedsChange), 0}},
       {},
       {Fate::kConverted, Fate::kRepeat},
       {{"w.txt", kNeedsChangeConverted}}},
      {"a file and a link to it",
       {{"w.txt", std::string(kNeedsChange), 0}, {"link.txt", {}, 0}},
       {{"link.txt", "w.txt"}},
       {Fate::kConverted, Fate::kRepeat},
       {{"w.txt", kNeedsChangeConverted}}},
      {"a file under another name of its folder",
       {{"w.txt", std::string(kNeedsChange), 0}, {"./w.txt", {}, 0}},
       {},
       {Fate::kConverted, Fate::kRepeat},
       {{"w.txt", kNeedsChangeConverted}}},
      {"a NAME.rw made by an earlier entry",
       {{"r.txt", std::string(kNeedsChange), kRo}, {"r.txt.rw", {}, 0}},
       {},
       {Fate::kConvertedToRw, Fate::kRepeat},
       {{"r.txt", kNeedsChange}, {"r.txt.rw", kNeedsChangeConverted}}},
      {"a link to a NAME.rw made by an earlier entry",
       {{"r.txt", std::string(kNeedsChange), kRo}, {"link.txt", {}, 0}},
       {{"link.txt", "r.txt.rw"}},
       {Fate::kConvertedToRw, Fate::kRepeat},
       {{"r.txt.rw", kNeedsChangeConverted}}},
      {"a NAME.rw converted, then the write-protected file that would overwrite it",
       {{"r.txt.rw", "\t\tfrom before\n", 0}, {"r.txt", std::string(kNeedsChange), kRo}},
       {},
       {Fate::kConverted, Fate::kRepeat},
       {{"r.txt.rw", "\t\t\t\tfrom before\r\n"}}},
      {"a NAME.rw that is a link is never followed",
       {{"r.txt", std::string(kNeedsChange), kRo}, {"s.txt", "\tfrom s\n", kRo}},
       {{"s.txt.rw", "r.txt.rw"}},
       {Fate::kConvertedToRw, Fate::kRwIsLink},
       {{"r.txt.rw", kNeedsChangeConverted}}},
      {"a read-only file whose old NAME.rw is dropped after it",
       {{"r.txt", std::string(kNeedsChange), kRo}, {"r.txt.rw", std::string(kNeedsChange), 0}},
       {},
       {Fate::kConvertedToRw, Fate::kRepeat},
       {{"r.txt.rw", kNeedsChangeConverted}}},
  };
  std::vector<std::string> not_run;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::remove_all(left.path());
    }
    Lay(c.entries);
    std::error_code error;
    for (const auto& [name, target] : c.links) {
      if (!error) std::filesystem::create_symlink(target, name, error);
    }
#ifdef _WIN32
    // Windows grants symbolic links only to some users, and Wine makes none:
    // only the cases that need one are left out.
    if (error) {
      not_run.push_back(std::string(c.title) + " (" + error.message() + ")");
      continue;
    }
#endif
    ASSERT_FALSE(error) << error.message();

    FakePlatform platform(c.entries, true);
    HandleDrop(platform, &platform);
    EXPECT_EQ(platform.fates, c.fates);
    for (const auto& [name, content] : c.after) EXPECT_EQ(ReadBytes(name), content) << name;
  }
  if (!not_run.empty()) {
    std::string titles;
    for (const std::string& title : not_run) titles += (titles.empty() ? "" : "; ") + title;
    RecordProperty("not_run", "need a symbolic link: " + titles);
    if (not_run.size() == std::size(cases)) {
      GTEST_SKIP() << "POSIX only: every case needs a symbolic link, and none can be made here";
    }
  }
}

TEST_F(DropBatch, ManyFilesAreAllConvertedAndReportedInOrder) {
  std::vector<FakeEntry> entries;
  std::vector<Fate> fates;
  for (int i = 0; i < 150; ++i) {
    const bool needs_change = i % 3 != 0;
    entries.push_back({"f" + std::to_string(i) + ".txt",
                       std::string(needs_change ? kNeedsChange : kNoChange), i % 7 == 0 ? kRo : 0});
    fates.push_back(!needs_change ? Fate::kNothingToChange
                    : i % 7 == 0  ? Fate::kConvertedToRw
                                  : Fate::kConverted);
  }
  Lay(entries);
  FakePlatform platform(entries, true);
  HandleDrop(platform, &platform);

  EXPECT_EQ(platform.fates, fates);
  const auto converted = std::count_if(fates.begin(), fates.end(), [](Fate fate) {
    return fate == Fate::kConverted || fate == Fate::kConvertedToRw;
  });
  EXPECT_EQ(platform.reports.at(0), ExpectedSummary(converted, true));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string rw = entries[i].name + ".rw";
    if (fates[i] == Fate::kConverted) {
      EXPECT_EQ(ReadBytes(entries[i].name), kNeedsChangeConverted) << entries[i].name;
    } else if (fates[i] == Fate::kConvertedToRw) {
      EXPECT_EQ(ReadBytes(rw), kNeedsChangeConverted) << rw;
    } else {
      EXPECT_EQ(ReadBytes(entries[i].name), *entries[i].bytes) << entries[i].name;
    }
  }
  // Nothing left behind but the files and their NAME.rw outputs.
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++names;
  EXPECT_EQ(names, entries.size() + static_cast<std::size_t>(std::count(fates.begin(), fates.end(),
                                                                        Fate::kConvertedToRw)));
}

// Waiting files hold a descriptor each: an entry that finds none left is
// tried again once they are in place, as it would have been converted alone.
TEST_F(DropBatch, AnEntryThatFailsWhileFilesWaitIsTriedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a limit on open descriptors; on Windows no file waits for a "
                  "shared flush";
#else
  std::vector<FakeEntry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back({"f" + std::to_string(i) + ".txt", std::string(kNeedsChange), 0});
  }
  Lay(entries);
  // Room for a few waiting files only: the entry after them finds no
  // descriptor until they are put in place.
  testing::RecordingDisk disk;
  disk.descriptors = testing::OpenDescriptors() + 12;
  DropOptions options;
  options.disk = &disk;
  FakePlatform platform(entries, true);
  HandleDrop(platform, &platform, options);

  EXPECT_GT(disk.descriptors_refused, 0u) << "no entry ran short of descriptors";
  EXPECT_EQ(platform.fates, std::vector<Fate>(entries.size(), Fate::kConverted));
  for (const FakeEntry& entry : entries) {
    EXPECT_EQ(ReadBytes(entry.name), kNeedsChangeConverted) << entry.name;
  }
#endif
}

// A stop asked while a large file is converted ends the drop as a stop
// between entries does, whether or not an entry follows: no summary, the
// file keeps its old bytes, and the entries before it stay converted.
TEST_F(DropBatch, AStopDuringAnyEntryEndsTheDropWithoutASummary) {
  // Several pieces, so that the stop is asked between them.
  const std::string large = testing::Repeat("\tindented line of a large file\n", 100000);
  const std::string small(kNeedsChange);
  const struct {
    const char* title;
    std::vector<FakeEntry> entries;
    int stop_from;  // the first question asked inside the large file
    std::vector<Fate> fates;
  } cases[] = {
      {"the only entry", {{"big.txt", large, 0}}, 2, {Fate::kInterrupted}},
      {"the last entry",
       {{"w.txt", small, 0}, {"big.txt", large, 0}},
       3,
       {Fate::kConverted, Fate::kInterrupted}},
      {"an entry before another",
       {{"big.txt", large, 0}, {"w.txt", small, 0}},
       2,
       {Fate::kInterrupted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::remove_all(left.path());
    }
    Lay(c.entries);
    FakePlatform platform(c.entries, true);
    platform.stop_from = c.stop_from;
    const DropSummary summary = HandleDrop(platform, &platform);

    EXPECT_TRUE(summary.interrupted);
    EXPECT_TRUE(summary.confirmed);
    EXPECT_EQ(platform.reports, std::vector<std::string>{}) << "a summary after a stop";
    EXPECT_EQ(ReadBytes("big.txt"), large);
    // A file that was waiting for a shared flush when the stop came is
    // dropped with the rest: it keeps its old bytes and is told so.
    std::vector<Fate> fates = c.fates;
    if (fates.front() == Fate::kConverted && !platform.fates.empty() &&
        platform.fates.front() == Fate::kInterrupted) {
      fates.front() = Fate::kInterrupted;
    }
    EXPECT_EQ(platform.fates, fates);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (c.entries[i].name != "w.txt") continue;
      const bool converted = i < fates.size() && fates[i] == Fate::kConverted;
      EXPECT_EQ(ReadBytes("w.txt"), converted ? std::string(kNeedsChangeConverted) : small);
    }
    EXPECT_EQ(summary.handled, fates.size());
  }
}

#ifndef _WIN32
// What a folder holds: each name with its bytes, or where a link leads.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).generic_string();
    } else if (entry.is_regular_file()) {
      contents[name] = ReadBytes(entry.path());
    } else {
      contents[name] = "(folder)";
    }
  }
  return contents;
}

// A drop on workers must end as the same drop on one: what one worker told
// and left in the folder is kept, and each later run is held to it.
class AsWithOneWorker {
 public:
  void Check(unsigned jobs, const std::vector<Fate>& fates, const std::filesystem::path& folder) {
    if (jobs == 1) {
      fates_ = fates;
      contents_ = FolderContents(folder);
      return;
    }
    EXPECT_EQ(fates, fates_);
    EXPECT_EQ(FolderContents(folder), contents_);
  }

 private:
  std::vector<Fate> fates_;
  std::map<std::string, std::string> contents_;
};
#endif

// Files converted ahead of their turn by several workers end as they do
// when each is converted at its turn: the same fates in the same order,
// the same bytes under the same names, nothing else left. The queue holds
// every file back for one shared flush until a later entry needs it in
// place, so that the workers always prepare the later entries before the
// earlier ones are in place.
TEST_F(DropBatch, SeveralWorkersEndAsOneDoes) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: the Windows program converts each file at its turn";
#else
  const std::string change(kNeedsChange);
  const struct {
    const char* title;
    std::vector<FakeEntry> entries;
    std::vector<std::pair<std::string, std::string>> symlinks;    // name, what it points to
    std::vector<std::pair<std::string, std::string>> hard_links;  // new name, existing file
    std::vector<Fate> fates;                                      // with one worker
    std::vector<std::pair<std::string, std::string>> files{};     // laid, not dropped
    // Files per shared flush; also how far ahead of the turn the workers go.
    std::size_t group = 64;
  } cases[] = {
      {"the same file twice",
       {{"w.txt", change, 0}, {"w.txt", {}, 0}},
       {},
       {},
       {Fate::kConverted, Fate::kRepeat}},
      {"a file under another name of its folder",
       {{"w.txt", change, 0}, {"./w.txt", {}, 0}},
       {},
       {},
       {Fate::kConverted, Fate::kRepeat}},
      {"a file and a link to it",
       {{"w.txt", change, 0}, {"link.txt", {}, 0}},
       {{"link.txt", "w.txt"}},
       {},
       {Fate::kConverted, Fate::kRepeat}},
      {"a link to a file, then the file",
       {{"link.txt", {}, 0}, {"w.txt", change, 0}},
       {{"link.txt", "w.txt"}},
       {},
       {Fate::kConverted, Fate::kRepeat}},
      {"two hard links of one file",
       {{"a.txt", change, 0}, {"hard.txt", {}, 0}},
       {},
       {{"hard.txt", "a.txt"}},
       {Fate::kConverted, Fate::kConverted}},
      {"three hard links of one file, one of them twice",
       {{"a.txt", change, 0}, {"b.txt", {}, 0}, {"a.txt", {}, 0}, {"c.txt", {}, 0}},
       {},
       {{"b.txt", "a.txt"}, {"c.txt", "a.txt"}},
       {Fate::kConverted, Fate::kConverted, Fate::kRepeat, Fate::kConverted}},
      {"x.txt, write-protected, then x.txt.rw",
       {{"x.txt", change, kRo}, {"x.txt.rw", {}, 0}},
       {},
       {},
       {Fate::kConvertedToRw, Fate::kRepeat}},
      {"x.txt, write-protected, then its old x.txt.rw",
       {{"x.txt", change, kRo}, {"x.txt.rw", change, 0}},
       {},
       {},
       {Fate::kConvertedToRw, Fate::kRepeat}},
      {"x.txt.rw, then x.txt, write-protected, which would overwrite it",
       {{"x.txt.rw", "\t\tfrom before\n", 0}, {"x.txt", change, kRo}},
       {},
       {},
       {Fate::kConverted, Fate::kRepeat}},
      {"a write-protected file dropped twice",
       {{"x.txt", change, kRo}, {"x.txt", {}, kRo}},
       {},
       {},
       {Fate::kConvertedToRw, Fate::kRepeat}},
      {"a link to a NAME.rw made by an earlier entry",
       {{"r.txt", change, kRo}, {"link.txt", {}, 0}},
       {{"link.txt", "r.txt.rw"}},
       {},
       {Fate::kConvertedToRw, Fate::kRepeat}},
      {"a hard link of an old NAME.rw, then the write-protected file",
       {{"h.txt", {}, 0}, {"r.txt", change, kRo}},
       {},
       {{"h.txt", "r.txt.rw"}},
       {Fate::kConverted, Fate::kConvertedToRw},
       {{"r.txt.rw", "\told output\n"}}},
      {"a file dropped again long after it was put in place, which a worker reads anew",
       {{"w.txt", change, 0},
        {"f1.txt", change, 0},
        {"f2.txt", change, 0},
        {"f3.txt", change, 0},
        {"f4.txt", change, 0},
        {"f5.txt", change, 0},
        {"w.txt", {}, 0}},
       {},
       {},
       {Fate::kConverted, Fate::kConverted, Fate::kConverted, Fate::kConverted, Fate::kConverted,
        Fate::kConverted, Fate::kRepeat},
       {},
       2},
      {"files that need no change, are not text, or are missing, among others",
       {{"a.txt", change, 0},
        {"same.txt", std::string(kNoChange), 0},
        {"bin.dat", std::string(kNotText), kRo},
        {"gone.txt", {}, 0},
        {"folder", {}, kDir},
        {"r.txt", change, kRo},
        {"a.txt", {}, 0}},
       {},
       {},
       {Fate::kConverted, Fate::kNothingToChange, Fate::kNotText, Fate::kCannotOpen, Fate::kFolder,
        Fate::kConvertedToRw, Fate::kRepeat}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AsWithOneWorker one_worker;
    // With 4 workers, also where the file's open tells a worker the status.
    for (const auto& [jobs, told_by_open] :
         {std::pair{1u, false}, std::pair{4u, false}, std::pair{4u, true}}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + (told_by_open ? ", told by the open" : ""));
      for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
        std::filesystem::remove_all(left.path());
      }
      if (std::find_if(c.entries.begin(), c.entries.end(),
                       [](const FakeEntry& e) { return e.status == kDir; }) != c.entries.end()) {
        std::filesystem::create_directory("folder");
      }
      Lay(c.entries);
      for (const auto& [name, bytes] : c.files) WriteBytes(name, bytes);
      for (const auto& [name, target] : c.symlinks) std::filesystem::create_symlink(target, name);
      for (const auto& [name, target] : c.hard_links) {
        std::filesystem::create_hard_link(target, name);
      }
      testing::RecordingDisk disk;
      disk.shares = true;
      DropOptions options;
      options.disk = &disk;
      options.limits = {.files = c.group, .longest = std::chrono::hours(1)};
      options.jobs = jobs;
      FakePlatform platform(c.entries, true);
      platform.ahead_told_by_open = told_by_open;
      const std::size_t open_before = testing::OpenDescriptors();
      const DropSummary summary = HandleDrop(platform, &platform, options);
      EXPECT_FALSE(summary.interrupted);
      // Every file read, written or held for the workers to let go of is closed.
      EXPECT_EQ(testing::OpenDescriptors(), open_before);
      if (jobs == 1) {
        EXPECT_EQ(platform.fates, c.fates);
        EXPECT_TRUE(platform.ahead.empty()) << "a worker with --jobs 1";
      } else {
        EXPECT_FALSE(platform.ahead.empty()) << "no worker read a status";
      }
      one_worker.Check(jobs, platform.fates, folder_.path());
    }
  }
#endif
}

// A stop while workers convert files ahead: no summary, every file keeps its
// old bytes or holds the converted ones, as told, and nothing else is left,
// neither what the workers prepared nor what waited for a flush.
TEST_F(DropBatch, AStopWithWorkersLeavesEachFileOldOrConverted) {
  const std::string large = testing::Repeat("\tindented line of a large file\n", 20000);
  for (const int stop_from : {1, 5, 30, 90}) {
    SCOPED_TRACE("stop at question " + std::to_string(stop_from));
    for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::remove_all(left.path());
    }
    std::vector<FakeEntry> entries;
    for (int i = 0; i < 120; ++i) {
      entries.push_back({"f" + std::to_string(i) + ".txt",
                         i == 40 ? large : std::string(kNeedsChange), i % 5 == 0 ? kRo : 0});
    }
    Lay(entries);
    DropOptions options;
    options.jobs = 4;
    FakePlatform platform(entries, true);
    platform.stop_from = stop_from;
    const DropSummary summary = HandleDrop(platform, &platform, options);

    EXPECT_TRUE(summary.interrupted);
    EXPECT_TRUE(platform.reports.empty()) << "a summary after a stop";
    EXPECT_EQ(summary.handled, platform.fates.size());
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++names;
    std::size_t rw = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const FakeEntry& entry = entries[i];
      SCOPED_TRACE(entry.name);
      const Fate fate = i < platform.fates.size() ? platform.fates[i] : Fate::kInterrupted;
      const std::string converted =
          i == 40 ? testing::Repeat("\t\tindented line of a large file\r\n", 20000)
                  : std::string(kNeedsChangeConverted);
      if (fate == Fate::kConvertedToRw) {
        ++rw;
        EXPECT_EQ(ReadBytes(entry.name + ".rw"), converted);
      } else {
        EXPECT_FALSE(std::filesystem::exists(entry.name + ".rw"));
      }
      EXPECT_EQ(ReadBytes(entry.name), fate == Fate::kConverted ? converted : *entry.bytes);
      if (fate != Fate::kConverted && fate != Fate::kConvertedToRw) {
        EXPECT_EQ(fate, Fate::kInterrupted);
      }
    }
    EXPECT_EQ(names, entries.size() + rw) << "something left behind";
  }
}

// Where a new file has a name from the start (a file system without unnamed
// files), no worker keeps one ahead of its turn, and once the workers meet
// one they leave the rest to their turns: a kill leaves at most one such
// file per worker, and after the first few no more than at one job.
TEST_F(DropBatch, WorkersKeepNoNamedFileAheadOfItsTurn) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows has no unnamed files to begin with";
#else
  std::vector<FakeEntry> entries;
  testing::RecordingDisk disk;
  for (int i = 0; i < 40; ++i) {
    entries.push_back({"f" + std::to_string(i) + ".txt", std::string(kNeedsChange), 0});
  }
  // The names are relative to the working folder, and shown so.
  disk.unsupported = {"create unnamed ."};
  Lay(entries);
  disk.base = std::filesystem::current_path();
  disk.record_creates = true;
  disk.shares = false;  // each file is put in place at its turn
  std::size_t most_named = 0;
  disk.before_exchange = [&](const std::string&) {
    most_named = std::max(most_named, folder_.Leftovers().size());
  };
  DropOptions options;
  options.disk = &disk;
  options.jobs = 4;
  FakePlatform platform(entries, true);
  HandleDrop(platform, &platform, options);

  EXPECT_EQ(platform.fates, std::vector<Fate>(entries.size(), Fate::kConverted));
  EXPECT_LE(most_named, options.jobs + 1) << "named files waited ahead of their turn";
  EXPECT_LE(platform.ahead.size(), std::size_t{options.jobs} * 2)
      << "the workers went on after their first named file";
  EXPECT_TRUE(folder_.Leftovers().empty());
  for (const FakeEntry& entry : entries) {
    EXPECT_EQ(ReadBytes(entry.name), kNeedsChangeConverted) << entry.name;
  }
#endif
}

// A drop of many files in two folders: each worker, and the turn, opens a
// folder once for a run of its files rather than once per file, and every
// file is converted through it as with one job.
TEST_F(DropBatch, TheFilesOfAFolderShareItsHandleOnEachWorker) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows names each file whole";
#else
  std::filesystem::create_directories("d1");
  std::filesystem::create_directories("d2");
  std::vector<FakeEntry> entries;
  for (const char* folder : {"d1", "d2"}) {
    for (int i = 0; i < 30; ++i) {
      entries.push_back(
          {std::string(folder) + "/f" + std::to_string(i) + ".txt", std::string(kNeedsChange), 0});
    }
  }
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    Lay(entries);
    testing::RecordingDisk disk;
    disk.base = std::filesystem::current_path();
    disk.record_reads = true;
    DropOptions options;
    options.disk = &disk;
    options.jobs = jobs;
    FakePlatform platform(entries, true);
    HandleDrop(platform, &platform, options);
    EXPECT_EQ(platform.fates, std::vector<Fate>(entries.size(), Fate::kConverted));
    for (const char* folder : {"d1", "d2"}) {
      const auto opens =
          std::count(disk.events.begin(), disk.events.end(), std::string("open folder ") + folder);
      EXPECT_GE(opens, 1) << folder;
      // Once on each thread at most: the workers' and the turn's.
      EXPECT_LE(opens, jobs == 1 ? 1 : jobs + 1) << folder;
    }
    // Each folder flushed once, through its handle, whichever thread opened it.
    EXPECT_EQ(std::count_if(disk.events.begin(), disk.events.end(),
                            [](const std::string& event) { return event.starts_with("folder "); }),
              2);
    for (const FakeEntry& entry : entries) {
      EXPECT_EQ(ReadBytes(entry.name), kNeedsChangeConverted) << entry.name;
    }
  }
#endif
}

// Where the file's open tells a worker the status, each file is prepared
// as its turn then finds it: write-protected or not, it is opened once, and
// every entry ends as with one job.
TEST_F(DropBatch, AWorkerThatTakesTheStatusFromTheOpenPreparesEachFileAsItsTurnFindsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: the Windows program converts each file at its turn";
#else
  const std::string change(kNeedsChange);
  const std::vector<FakeEntry> entries = {{"w.txt", change, 0},
                                          {"r.txt", change, kRo},
                                          {"same.txt", std::string(kNoChange), 0},
                                          {"r-same.txt", std::string(kNoChange), kRo},
                                          {"bin.dat", std::string(kNotText), kRo},
                                          {"folder", {}, kDir},
                                          {"gone.txt", {}, std::nullopt},
                                          {"w2.txt", change, 0},
                                          {"old.txt", change, kRo}};
  AsWithOneWorker one_worker;
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::permissions(left.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove_all(left.path());
    }
    std::filesystem::create_directory("folder");
    Lay(entries);
    WriteBytes("old.txt.rw", "\tfrom an earlier run\n");
    // Write-protected as the turn's status says: no write bit at all.
    for (const FakeEntry& entry : entries) {
      if (entry.bytes && entry.status == kRo) {
        std::filesystem::permissions(entry.name, std::filesystem::perms::owner_read);
      }
    }
    testing::RecordingDisk disk;
    disk.base = std::filesystem::current_path();
    disk.record_reads = true;
    DropOptions options;
    options.disk = &disk;
    options.jobs = jobs;
    FakePlatform platform(entries, true);
    platform.ahead_told_by_open = true;
    HandleDrop(platform, &platform, options);
    const auto asked = std::find(platform.calls.begin(), platform.calls.end(), "ask");
    for (const FakeEntry& entry : entries) {
      if (!entry.bytes) continue;
      // Prepared once, by a worker, and taken at the turn: not opened again.
      EXPECT_EQ(std::count(disk.events.begin(), disk.events.end(), "open " + entry.name), 1)
          << entry.name;
      // Its turn reads the status whole, the write permission with it, as
      // without workers: it changes with the file untouched.
      EXPECT_EQ(std::count(asked, platform.calls.end(), "status " + entry.name), 1) << entry.name;
    }
    if (jobs == 1) {
      EXPECT_TRUE(platform.ahead.empty());
      EXPECT_EQ(platform.fates,
                (std::vector<Fate>{Fate::kConverted, Fate::kConvertedToRw, Fate::kNothingToChange,
                                   Fate::kNothingToChange, Fate::kNotText, Fate::kFolder,
                                   Fate::kNoStatus, Fate::kConverted, Fate::kConvertedToRw}));
    } else {
      EXPECT_FALSE(platform.ahead.empty()) << "no worker prepared an entry";
    }
    one_worker.Check(jobs, platform.fates, folder_.path());
  }
#endif
}

// A prepared file whose mode changes before its turn: the turn reads its
// status whole, and that decides, as without workers.
TEST_F(DropBatch, APreparedFileMadeWriteProtectedOrWritableBeforeItsTurnIsAskedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: the Windows program converts each file at its turn";
#else
  const struct {
    const char* title;
    unsigned before;  // as the worker finds it, on the disk and in the status
    unsigned at_turn;
    Fate fate;
  } cases[] = {
      {"made write-protected", 0, kRo, Fate::kConvertedToRw},
      {"made writable", kRo, 0, Fate::kConverted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::permissions(left.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
      std::filesystem::remove_all(left.path());
    }
    const std::vector<FakeEntry> entries = {{"a.txt", std::string(kNeedsChange), c.before},
                                            {"w.txt", std::string(kNeedsChange), c.before}};
    Lay(entries);
    const auto mode = [](unsigned status) {
      return status == kRo
                 ? std::filesystem::perms::owner_read
                 : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    };
    for (const FakeEntry& entry : entries) std::filesystem::permissions(entry.name, mode(c.before));
    DropOptions options;
    options.jobs = 4;
    FakePlatform platform(entries, true);
    platform.ahead_told_by_open = true;
    platform.changed_status = {{"a.txt", c.at_turn}, {"w.txt", c.at_turn}};
    platform.before_status_at_turn = [&](const std::string& name) {
      std::filesystem::permissions(name, mode(c.at_turn));
    };
    HandleDrop(platform, &platform, options);
    EXPECT_EQ(platform.fates, (std::vector<Fate>{c.fate, c.fate}));
    const auto asked = std::find(platform.calls.begin(), platform.calls.end(), "ask");
    for (const std::string name : {"a.txt", "w.txt"}) {
      EXPECT_EQ(ReadBytes(name), c.fate == Fate::kConverted ? kNeedsChangeConverted : kNeedsChange);
      EXPECT_EQ(std::filesystem::exists(name + ".rw"), c.fate == Fate::kConvertedToRw);
      // Read whole at its turn, once.
      EXPECT_EQ(std::count(asked, platform.calls.end(), "status " + name), 1) << name;
    }
  }
#endif
}

// A status that changes between a worker's look and the entry's turn: the
// turn's decides, as it would without workers.
TEST_F(DropBatch, TheStatusAtTheTurnDecidesOverTheWorkersLook) {
  const struct {
    const char* title;
    unsigned ahead;
    unsigned at_turn;
    Fate fate;
  } cases[] = {
      {"made write-protected meanwhile", 0, kRo, Fate::kConvertedToRw},
      {"made writable meanwhile", kRo, 0, Fate::kConverted},
      {"a folder by the turn", 0, kDir, Fate::kFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& left : std::filesystem::directory_iterator(folder_.path())) {
      std::filesystem::remove_all(left.path());
    }
    const std::vector<FakeEntry> entries = {{"a.txt", std::string(kNeedsChange), c.at_turn},
                                            {"w.txt", std::string(kNeedsChange), c.at_turn}};
    Lay(entries);
    DropOptions options;
    options.jobs = 4;
    FakePlatform platform(entries, true);
    platform.status_ahead = {{"a.txt", c.ahead}, {"w.txt", c.ahead}};
    HandleDrop(platform, &platform, options);
    EXPECT_EQ(platform.fates, (std::vector<Fate>{c.fate, c.fate}));
    for (const std::string name : {"a.txt", "w.txt"}) {
      EXPECT_EQ(ReadBytes(name), c.fate == Fate::kConverted ? kNeedsChangeConverted : kNeedsChange);
      EXPECT_EQ(std::filesystem::exists(name + ".rw"), c.fate == Fate::kConvertedToRw);
    }
  }
}

// A program that opens a file prepared ahead for writing (an appender, an
// editor) gets its open while the turn is busy elsewhere, not at a later
// look. The file is read again at its turn, as without workers: converted
// with the program's line once the program has closed it, told as open for
// writing while the program still holds it.
TEST_F(DropBatch, AProgramOpeningAFilePreparedAheadForWritingIsNotKeptWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: no leases on Windows, where a file open elsewhere is not replaced";
#else
  if (!testing::LeasesIn(folder_.path())) {
    GTEST_SKIP() << "this user gets no read lease on " << folder_.path();
  }
  const std::string closed = "\t\tindented\r\n\t\tappended\r\n";
  const std::string held = "\tindented\n\tappended\n";
  const struct {
    const char* title;
    bool at_its_turn;  // else while the entry before is put in place
    bool holds;
    std::string line;  // what it writes
    Fate fate;
    std::string bytes;
  } cases[] = {
      {"it closes the file before the turn", false, false, "\tappended\n", Fate::kConverted,
       closed},
      {"it still holds the file at the turn", false, true, "\tappended\n", Fate::kOpenForWriting,
       held},
      {"it writes and closes the file as the turn begins", true, false, "\tappended\n",
       Fate::kConverted, closed},
      // Its stamp as read still holds: only the lease tells.
      {"it closes the file unchanged as the turn begins", true, false, "", Fate::kConverted,
       std::string(kNeedsChangeConverted)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<FakeEntry> entries = {{"a.txt", std::string(kNeedsChange), 0},
                                            {"b.txt", std::string(kNeedsChange), 0}};
    Lay(entries);
    testing::RecordingDisk disk;
    disk.shares = false;  // a.txt goes in place at its turn, and b.txt waits ahead meanwhile
    testing::Moment b_leased;
    disk.before_read = [&](const std::string& name) {
      if (name == "b.txt") b_leased.Reach();  // the lease comes before the first read
    };
    testing::OtherWriter writer("b.txt", c.line, c.holds);
    bool started = false;
    bool came_back = false;
    const auto open_b = [&](const std::string& name, const char* when) {
      if (name != when || std::exchange(started, true)) return;
      ASSERT_TRUE(b_leased.Wait()) << "b.txt was not prepared ahead";
      writer.Start();
      came_back = writer.Done();
    };
    disk.before_flush = [&](const std::string& name) {
      if (!c.at_its_turn) open_b(name, "a.txt");
    };
    DropOptions options;
    options.disk = &disk;
    options.jobs = 2;
    FakePlatform platform(entries, true);
    platform.before_status_at_turn = [&](const std::string& name) {
      if (c.at_its_turn) open_b(name, "b.txt");
    };
    HandleDrop(platform, &platform, options);
    EXPECT_TRUE(came_back) << "the open waited for the turn to look";
    EXPECT_EQ(platform.fates, (std::vector<Fate>{Fate::kConverted, c.fate}));
    writer.Close();
    EXPECT_EQ(ReadBytes("a.txt"), kNeedsChangeConverted);
    EXPECT_EQ(ReadBytes("b.txt"), c.bytes);
    EXPECT_TRUE(folder_.Leftovers().empty());
  }
#endif
}

TEST_F(DropBatch, RunsWithoutObserver) {
  const std::vector<FakeEntry> entries = {{"w.txt", std::string(kNeedsChange), 0}};
  Lay(entries);
  FakePlatform platform(entries, true);
  HandleDrop(platform);
  EXPECT_EQ(platform.reports.at(0), ExpectedSummary(1, false));
  EXPECT_TRUE(platform.fates.empty());
  EXPECT_EQ(ReadBytes("w.txt"), kNeedsChangeConverted);
}

}  // namespace
}  // namespace olvex
