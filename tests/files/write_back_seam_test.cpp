// The write-back through its seam: every call of the disk made to fail in
// turn, and an exchange that finds someone else's save under the target's
// name.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/commit_queue.h"
#include "files/prepared_entry.h"
#ifndef _WIN32
#include "tests/files/inode_flags_posix.h"
#endif
#include "tests/support/recording_disk.h"
#include "tests/support/repeat.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;

constexpr std::string_view kBefore = "\tindented\n";
constexpr std::string_view kAfter = "\t\tindented\r\n";
constexpr std::string_view kOldRw = "\told NAME.rw\n";

using Told = testing::ToldOutcomes;

class WriteBackSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    base_ = fs::canonical(folder_.path());
    disk_.base = base_;
  }
  // The scratch files left anywhere under the folder.
  std::vector<fs::path> Leftovers() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(base_)) {
      if (testing::IsScratchName(entry.path().filename().string())) found.push_back(entry.path());
    }
    return found;
  }
  // With `prepared`, the entry is converted ahead of its turn first, as a
  // worker does, and the turn takes it where it still may.
  FileConversion ConvertOne(const fs::path& path, bool read_only, Told& told,
                            const fs::path& beneath = {}, bool prepared = false) {
    {
      std::optional<PreparedEntry> ahead;
      if (prepared) {
        ahead = PrepareEntry(disk_, options_, path, read_only, {beneath}, nullptr, 1 << 20);
      }
      CommitQueue queue(disk_, options_, told, {.files = 1});
      queue.Reach(path);
      queue.Convert(0, path, read_only, nullptr, {beneath}, ahead ? &*ahead : nullptr);
      queue.Finish();
    }
    return told.told.empty() ? FileConversion{} : told.told.front();
  }

  TempFolder folder_;
  fs::path base_;
  RecordingDisk disk_;
  WriteOptions options_;
};

#ifndef _WIN32
// What a failure of `call` (at its `occurrence`) makes of the entry, where
// the call keeps something of the old file, or is a hint or a last check:
// a rewind, a lease seen broken, a mode or an attribute not given and a
// close that fails fail it, and so does an owner not kept in place; the
// inode flags, the early write-back and the mark are kept where they can
// be, and the file is converted without them. A mark that cannot be looked
// for fails the entry: the file, or the old NAME.rw, may be one converted
// before.
std::optional<Fate> FateWhenFailing(const std::string& call, std::size_t occurrence,
                                    bool read_only) {
  const Fate converted = read_only ? Fate::kConvertedToRw : Fate::kConverted;
  for (const char* kept_where_it_can :
       {"flush range ", "inode flags ", "set inode flags ", "mark "}) {
    if (call.starts_with(kept_where_it_can)) return converted;
  }
  if (call.starts_with("has mark ")) {
    return call.ends_with(".rw") ? Fate::kCannotWrite : Fate::kCannotRead;
  }
  if (call.starts_with("rewind ")) return Fate::kCannotRead;
  // Seen broken after the exchange, the exchange is undone.
  if (call.starts_with("lease ")) return occurrence == 1 ? Fate::kOpenForWriting : Fate::kChanged;
  // A new file whose close fails may not hold what was written to it.
  if (call.starts_with("mode ") || call.starts_with("close ")) return Fate::kCannotWrite;
  // NAME.rw takes the source's group where it can, else fewer permissions.
  if (call.starts_with("owner ")) return read_only ? converted : Fate::kOwnerNotKept;
  for (const char* attributes :
       {"list attributes ", "get attribute ", "set attribute ", "remove attribute "}) {
    if (call.starts_with(attributes)) return Fate::kAttributesNotKept;
  }
  return std::nullopt;
}

bool HasAttribute(const fs::path& file, const char* name) {
  return ::getxattr(file.c_str(), name, nullptr, 0) >= 0;
}

#endif

// Whichever call fails, the target holds its old bytes or its new ones and
// nothing else; a failure of the entry means the old ones; nothing is left
// behind but a file that the outcome names.
TEST_F(WriteBackSeam, AFailureAtEveryCallLeavesTheOldOrTheNewContentAndSaysWhich) {
  disk_.record_writes = true;
  disk_.record_creates = true;
  disk_.record_reads = true;
  disk_.record_status = true;
  disk_.record_metadata = true;
  const struct {
    const char* title;
    bool read_only;
    bool old_rw;
    bool walked;    // found by a walk of the folder: opened beneath it
    bool linked;    // named through a link to it, which the open follows
    bool prepared;  // converted ahead of its turn, which takes it
    // As the olvex command runs: each new file marked, a marked file left
    // alone. The source has an extended attribute and an inode flag to
    // keep, and (for root) another owner and group, and mode 0640.
    bool command = false;
    // Over 1 MiB, its first MiB unchanged: read twice, and its write-back
    // started before the flush.
    bool large = false;
  } cases[] = {
      {"in place", false, false, false, false, false},
      {"a new NAME.rw", true, false, false, false, false},
      {"over an old NAME.rw", true, true, false, false, false},
      {"in place, found by a walk", false, false, true, false, false},
      {"in place, named through a link", false, false, false, true, false},
      {"in place, found by a walk, prepared ahead", false, false, true, false, true},
      {"over an old NAME.rw, prepared ahead", true, true, false, false, true},
      {"in place, as the command, with what it keeps", false, false, false, false, false, true},
      {"a new NAME.rw, as the command", true, false, false, false, false, true},
      {"over an old NAME.rw, as the command", true, true, false, false, false, true},
      {"in place, large", false, false, false, false, false, false, true},
  };
#ifndef _WIN32
  const bool root = ::geteuid() == 0;
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
#ifdef _WIN32
    if (c.command || c.large) continue;  // neither mark nor POSIX metadata there
#else
    options_ = c.command ? WriteOptions{.mark = "test 1", .leave_marked = true} : WriteOptions{};
#endif
    const std::string before =
        c.large ? testing::Repeat("plain\r\n", 200000) + "\tlate\r\n" : std::string(kBefore);
    const std::string after =
        c.large ? testing::Repeat("plain\r\n", 200000) + "\t\tlate\r\n" : std::string(kAfter);
    [[maybe_unused]] bool flagged = false;  // the source has an inode flag to keep (POSIX)
    const fs::path source = c.walked ? base_ / "sub" / "a.txt" : base_ / "a.txt";
    const fs::path target = c.read_only ? fs::path(source) += ".rw" : source;
    const fs::path beneath = c.walked ? base_ : fs::path();
    const fs::path entry = c.linked ? base_ / "link.txt" : source;
    const auto lay = [&] {
      for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
      fs::create_directories(source.parent_path());
      testing::WriteBytes(source, before);
      if (c.old_rw) testing::WriteBytes(target, kOldRw);
#ifndef _WIN32
      if (c.linked) fs::create_symlink("a.txt", entry);
      if (c.command) {
        ASSERT_EQ(::setxattr(source.c_str(), "user.note", "kept", 4, 0), 0);
        flagged = testing::NoDumpFlag(source, true);
        fs::permissions(source, fs::perms(0640));
        if (root) {
          ASSERT_EQ(::chown(source.c_str(), 1234, 1234), 0);
        }
      }
#endif
    };
#ifdef _WIN32
    if (c.linked) continue;  // no links for an ordinary user
#endif
    const std::string_view old_bytes = c.read_only ? kOldRw : std::string_view(before);

    lay();
    disk_.failing.clear();
    disk_.events.clear();
    Told clean;
    ASSERT_NE(ConvertOne(entry, c.read_only, clean, beneath, c.prepared).result(), NotConverted);
    const std::vector<std::string> calls = disk_.events;
    ASSERT_GE(calls.size(), 2u);
    // The file is opened and read through the disk too, on both systems.
    const std::string shown = c.walked ? "sub/a.txt" : "a.txt";
    std::vector<std::string> through_the_disk = {"open " + shown, "read " + shown};
#ifndef _WIN32
    // And on POSIX each look at a status: of the folder held (the walked
    // one for a file found by a walk), and of the file behind a link and
    // of the name that it is known by then.
    if (!c.prepared) through_the_disk.push_back("status open .");
    if (c.linked)
      through_the_disk.insert(through_the_disk.end(), {"status open link.txt", "status a.txt"});
    // The new file's own status, and whether the target may be replaced:
    // in place the permission, and the looks just before the put in place
    // and at what the exchange took out; a NAME.rw is looked at first.
    const std::string shown_target = c.read_only ? shown + ".rw" : shown;
    through_the_disk.push_back("status open " + shown_target);
    if (c.read_only) {
      through_the_disk.push_back("status in " + shown_target);
    } else {
      through_the_disk.insert(through_the_disk.end(),
                              {"may write " + shown, "status in " + shown,
                               "status in " + std::string(c.walked ? "sub/" : "") + "temp"});
    }
    // A prepared entry found by a walk: each step down to it, at its turn.
    if (c.prepared && c.walked)
      through_the_disk.insert(through_the_disk.end(), {"status link sub", "status link sub/a.txt"});
    // What the new file keeps: the attributes copied in place, the access
    // list inherited dropped from a NAME.rw, its mode, and the lease
    // looked at before the put in place.
    through_the_disk.push_back("mode " + shown_target);
    // The close of a new file named before it is put in place.
    if (!c.read_only || c.old_rw) through_the_disk.push_back("close " + shown_target);
    if (c.read_only) {
      through_the_disk.push_back("remove attribute " + shown_target + " system.posix_acl_access");
    } else {
      through_the_disk.insert(
          through_the_disk.end(),
          {"inode flags " + shown, "list attributes " + shown, "lease " + shown});
    }
    if (c.command) {
      through_the_disk.insert(through_the_disk.end(),
                              {"has mark " + shown, "mark " + shown_target});
      if (c.old_rw) {
        through_the_disk.insert(through_the_disk.end(),
                                {"open " + shown_target, "has mark " + shown_target});
      }
      if (!c.read_only) {
        through_the_disk.insert(through_the_disk.end(),
                                {"get attribute a.txt user.note", "set attribute a.txt user.note"});
        if (flagged) through_the_disk.push_back("set inode flags a.txt");
      }
      if (root) through_the_disk.push_back("owner " + shown_target);
    }
    if (c.large)
      through_the_disk.insert(through_the_disk.end(), {"rewind a.txt", "flush range a.txt"});
#endif
    for (const std::string& call : through_the_disk) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    }
#ifndef _WIN32
    // In place, two calls each under the one name: the attributes of the
    // file read and of its new file, and the lease before the put in place
    // and after the exchange.
    if (!c.read_only) {
      for (const std::string& call : {"list attributes " + shown, "lease " + shown}) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), call), 2) << call;
      }
    }
#endif

    // Each call fails, at every occurrence; a call made again under the same
    // name fails once more at that occurrence alone.
    for (std::size_t index = 0; index < calls.size(); ++index) {
      const std::string& call = calls[index];
      const auto occurrence = static_cast<std::size_t>(
          std::count(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(index) + 1, call));
      SCOPED_TRACE(call + " (" + std::to_string(occurrence) + ")");
      lay();
      disk_.failing.clear();
      disk_.failing_at.reset();
      if (occurrence == 1) {
        disk_.failing = {call};
      } else {
        disk_.failing_at = {call, occurrence};
      }
      disk_.events.clear();
      Told told;
      const FileConversion outcome = ConvertOne(entry, c.read_only, told, beneath, c.prepared);
      const std::string now = fs::exists(target) ? ReadBytes(target) : std::string("(none)");
#ifndef _WIN32
      if (const std::optional<Fate> fate = FateWhenFailing(call, occurrence, c.read_only)) {
        // A prepared entry that failed ahead of its turn is converted
        // again at its turn, where a call that failed once succeeds.
        const bool again = c.prepared && occurrence > 1 &&
                           outcome.fate == (c.read_only ? Fate::kConvertedToRw : Fate::kConverted);
        if (!again) {
          EXPECT_EQ(outcome.fate, *fate);
        }
      }
      // A NAME.rw whose mark cannot be read is taken as unmarked.
      if (c.old_rw && call == "open " + shown_target) {
        EXPECT_EQ(outcome.fate, Fate::kConvertedToRw);
      }
      if (c.command && outcome.result() != NotConverted) {
        // A mark that cannot be set is told, and the file is converted
        // without it.
        const bool marked = !call.starts_with("mark ");
        EXPECT_EQ(HasAttribute(target, "user.olvex"), marked);
        EXPECT_EQ(outcome.unmarked, marked ? 0 : EIO);
        if (!c.read_only) {
          EXPECT_TRUE(HasAttribute(target, "user.note"));
          EXPECT_EQ(testing::NoDumpFlag(target), flagged && !call.starts_with("set inode flags ") &&
                                                     !call.starts_with("inode flags "));
        }
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // A NAME.rw that cannot take the source's group gives its own no
        // more than the source gives others.
        const unsigned mode = c.read_only && root && call.starts_with("owner ") ? 0600 : 0640;
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
          EXPECT_EQ(st.st_gid, call.starts_with("owner ") && c.read_only ? 0u : 1234u);
        }
      }
#endif
      if (outcome.result() == NotConverted) {
        EXPECT_TRUE(IsFailure(outcome.fate));
        // What could not be read is told as such.
        if (call.starts_with("read ")) {
          EXPECT_EQ(outcome.fate, Fate::kCannotRead);
        } else if (call.starts_with("open ") || call.starts_with("look ") ||
                   call.starts_with("status open link")) {
          EXPECT_EQ(outcome.fate, Fate::kCannotOpen);
        }
        EXPECT_EQ(now, c.old_rw || !c.read_only ? std::string(old_bytes) : "(none)");
      } else {
        EXPECT_EQ(now, after);
      }
      EXPECT_EQ(ReadBytes(source), c.read_only ? before : now);
      std::vector<fs::path> expected_left;
      if (!outcome.left.empty()) expected_left.push_back(outcome.left);
      // Only a temporary file of ours is left here: no other program saved.
      // But where the file under the hidden name cannot be looked at, after
      // the exchange and again after the exchange back, nothing tells whose
      // it is: it is kept, and told as what may be another's save.
      const bool unknown = call.starts_with("status in ") && call.ends_with("temp");
      EXPECT_EQ(outcome.left_save_of, unknown ? target : fs::path{});
      if (!outcome.kept.empty()) expected_left.push_back(outcome.kept);
      EXPECT_EQ(Leftovers(), expected_left);
      // A folder that could not be flushed is told, never silent.
      EXPECT_EQ(told.unflushed.size(), call.starts_with("folder") ? 1u : 0u);
    }
  }
}

// A disk that fills up in the middle of a write: the entry fails with the
// system's reason, its target keeps its old bytes, and nothing is left.
TEST_F(WriteBackSeam, AWriteThatFailsPartWayLeavesTheOldContentAndNothingElse) {
  const std::string large = testing::Repeat("\tindented line\n", 200000);
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "a NAME.rw" : "in place");
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    const fs::path source = base_ / "a.txt";
    testing::WriteBytes(source, large);
    disk_.room = 3 << 20;  // the first piece goes, the second does not
    Told told;
    const FileConversion outcome = ConvertOne(source, read_only, told);
    disk_.room.reset();
    EXPECT_EQ(outcome.fate, Fate::kCannotWrite);
    EXPECT_EQ(outcome.error, ENOSPC);
    EXPECT_EQ(ReadBytes(source), large);
    EXPECT_FALSE(fs::exists(base_ / "a.txt.rw"));
    EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
  }
}

#ifndef _WIN32
// A file that this user may no longer replace is told with the system's
// reason: a mount made read-only since is not a mode.
TEST_F(WriteBackSeam, AFileThatMayNotBeReplacedIsToldWithTheSystemsReason) {
  const fs::path source = base_ / "a.txt";
  testing::WriteBytes(source, std::string(kBefore));
  disk_.record_status = true;
  disk_.failing_with = {{"may write a.txt", EROFS}};
  Told told;
  const FileConversion outcome = ConvertOne(source, false, told);
  EXPECT_EQ(outcome.fate, Fate::kTargetWriteProtected);
  EXPECT_EQ(outcome.error, EROFS);
  EXPECT_EQ(ReadBytes(source), kBefore);
  EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
}
#endif

#ifndef _WIN32
// An editor saves by rename just before the exchange: the exchange takes its
// save out, sees that it is not the file read, and puts it back.
TEST_F(WriteBackSeam, AnExchangeThatFindsAnotherFileSwapsItBack) {
  const fs::path file = base_ / "a.txt";
  testing::WriteBytes(file, kBefore);
  bool saved = false;
  disk_.before_exchange = [&](const std::string&) {
    if (std::exchange(saved, true)) return;
    testing::WriteBytes(base_ / "editor.tmp", "\tsaved by the editor\n");
    fs::rename(base_ / "editor.tmp", file);
  };
  Told told;
  const FileConversion outcome = ConvertOne(file, false, told);
  EXPECT_EQ(outcome.fate, Fate::kChanged);
  EXPECT_EQ(ReadBytes(file), "\tsaved by the editor\n");
  EXPECT_EQ(disk_.events, (std::vector<std::string>{"flush a.txt", "link temp", "exchange a.txt",
                                                    "exchange a.txt", "remove temp"}));
  EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
}

// Someone saves the target while the new content is flushed: the look just
// before the put in place sees it, and nothing is exchanged, whether the
// target is the file read, the file behind a link, or an old NAME.rw.
TEST_F(WriteBackSeam, ATargetSavedBeforeThePutInPlaceIsLeftAsSaved) {
  constexpr std::string_view kSaved = "\tsaved meanwhile, and longer\n";
  const struct {
    const char* title;
    const char* entry;   // what the drop names
    const char* target;  // the file replaced, which is saved meanwhile
    bool read_only;
  } cases[] = {{"in place", "a.txt", "a.txt", false},
               {"behind a link", "link.txt", "real/a.txt", false},
               {"over an old NAME.rw", "a.txt", "a.txt.rw", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    fs::create_directories(base_ / "real");
    testing::WriteBytes(base_ / "a.txt", kBefore);
    testing::WriteBytes(base_ / "real" / "a.txt", kBefore);
    testing::WriteBytes(base_ / "a.txt.rw", kOldRw);
    fs::create_symlink("real/a.txt", base_ / "link.txt");
    const fs::path target = base_ / c.target;
    disk_.events.clear();
    disk_.before_flush = [&](const std::string&) {
      testing::WriteBytes(base_ / "editor.tmp", kSaved);
      fs::rename(base_ / "editor.tmp", target);
    };
    Told told;
    const FileConversion outcome = ConvertOne(base_ / c.entry, c.read_only, told);
    disk_.before_flush = nullptr;
    EXPECT_EQ(outcome.fate, Fate::kChanged);
    EXPECT_EQ(ReadBytes(target), kSaved);
    for (const std::string& event : disk_.events) EXPECT_FALSE(event.starts_with("exchange"));
    EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
  }
}

// A file system without the exchange: the file is checked just before a
// plain rename puts it in place.
TEST_F(WriteBackSeam, WithoutAnExchangeTheCheckedFileIsRenamedInPlace) {
  const fs::path file = base_ / "a.txt";
  testing::WriteBytes(file, kBefore);
  disk_.unsupported = {"exchange a.txt"};
  Told told;
  const FileConversion outcome = ConvertOne(file, false, told);
  EXPECT_EQ(outcome.fate, Fate::kConverted);
  EXPECT_EQ(ReadBytes(file), kAfter);
  EXPECT_EQ(disk_.events,
            (std::vector<std::string>{"flush a.txt", "link temp", "exchange a.txt (unsupported)",
                                      "rename a.txt", "folder ."}));
  EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
}

// A file system without unnamed files: the new content is written under a
// hidden name from the start, and renamed over the target once checked.
TEST_F(WriteBackSeam, WithoutUnnamedFilesAHiddenNameIsUsedAndRemovedOnFailure) {
  const fs::path file = base_ / "a.txt";
  disk_.record_creates = true;
  disk_.unsupported = {"create unnamed a.txt"};
  for (const bool place_fails : {false, true}) {
    SCOPED_TRACE(place_fails ? "the exchange fails" : "it succeeds");
    testing::WriteBytes(file, kBefore);
    disk_.failing = {};
    if (place_fails) disk_.failing = {"exchange a.txt"};
    disk_.events.clear();
    Told told;
    const FileConversion outcome = ConvertOne(file, false, told);
    EXPECT_EQ(outcome.fate, place_fails ? Fate::kCannotPlace : Fate::kConverted);
    EXPECT_EQ(ReadBytes(file), place_fails ? kBefore : kAfter);
    std::vector<std::string> expected = {"create unnamed a.txt (unsupported)", "create temp",
                                         "flush a.txt"};
    if (place_fails) {
      expected.insert(expected.end(), {"exchange a.txt (fails)", "remove temp"});
    } else {
      expected.insert(expected.end(), {"exchange a.txt", "remove temp", "folder ."});
    }
    EXPECT_EQ(disk_.events, expected);
    EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
  }
}

// Without unnamed files a new NAME.rw has a hidden name until it is put in
// place: a NAME.rw that someone made meanwhile is theirs, never replaced.
TEST_F(WriteBackSeam, ANewNameRwNeverReplacesOneMadeMeanwhile) {
  const fs::path file = base_ / "a.txt";
  const fs::path rw = base_ / "a.txt.rw";
  constexpr std::string_view kTheirs = "\tmade by someone else\n";
  testing::WriteBytes(file, kBefore);
  disk_.record_creates = true;
  disk_.unsupported = {"create unnamed a.txt.rw"};
  disk_.before_rename_new = [&](const std::string&) { testing::WriteBytes(rw, kTheirs); };
  Told told;
  const FileConversion outcome = ConvertOne(file, true, told);
  EXPECT_EQ(outcome.fate, Fate::kChanged);
  EXPECT_EQ(ReadBytes(rw), kTheirs);
  EXPECT_EQ(ReadBytes(file), kBefore);
  EXPECT_EQ(disk_.events,
            (std::vector<std::string>{"create unnamed a.txt.rw (unsupported)", "create temp",
                                      "flush a.txt.rw", "rename new a.txt.rw", "remove temp"}));
  EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
}

// The exchange back fails: the editor's save is kept under the temporary
// name and told, never removed.
TEST_F(WriteBackSeam, AnEditorsSaveThatCannotBePutBackIsKeptAndTold) {
  const fs::path file = base_ / "a.txt";
  testing::WriteBytes(file, kBefore);
  int exchanges = 0;
  disk_.before_exchange = [&](const std::string&) {
    if (++exchanges == 1) {
      testing::WriteBytes(base_ / "editor.tmp", "\tsaved by the editor\n");
      fs::rename(base_ / "editor.tmp", file);
    } else {
      disk_.failing = {"exchange a.txt"};
    }
  };
  Told told;
  const FileConversion outcome = ConvertOne(file, false, told);
  EXPECT_EQ(outcome.fate, Fate::kChanged);
  ASSERT_FALSE(outcome.left.empty());
  EXPECT_EQ(ReadBytes(outcome.left), "\tsaved by the editor\n");
  EXPECT_EQ(outcome.left_save_of, file);
  EXPECT_EQ(Leftovers(), std::vector<fs::path>{outcome.left});
}
#endif

}  // namespace
}  // namespace olvex
