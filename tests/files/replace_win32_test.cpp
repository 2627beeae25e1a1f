// A replace that fails half-way, in each way that Windows documents for
// ReplaceFileW: the target ends up with its old bytes or its new ones, and
// neither content is ever lost.
#include "files/replace_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "files/convert_file.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RecordingDisk;
using testing::TempFolder;

// The conversion turns the one leading tab into two and the LF into CR LF, so the two contents
// differ and reading a file shows at once which of them it holds.
constexpr char kOld[] = "\told\n";
constexpr char kNew[] = "\t\told\r\n";

// What a failing ReplaceFileW has done before it returns its error.
enum class Effect {
  kNone,            // both files keep their names
  kTargetGone,      // the target no longer exists (no backup name was given)
  kTargetToBackup,  // the target now has the backup name
};

// One scripted failure of Replace: `effect` is carried out on the real files, then `error` is left
// as the thread's last error.
struct Fault {
  DWORD error;
  Effect effect;
};

// The system's calls, except for the faults given.
class FaultyCalls final : public ReplaceCalls {
 public:
  // Used up one per call; once the list is spent, calls reach the system. With two faults, the
  // third Replace is a real one.
  std::vector<Fault> replace_faults;  // for the first Replace calls, in order
  bool temp_moves_fail = false;       // every move of the temporary file
  bool backup_moves_fail = false;     // every move of the backup
  bool moves_fail = false;            // every move
  // Waits asked for, in milliseconds. They are noted and not slept, so the retries cost the tests
  // no time.
  std::vector<unsigned long> waits;
  // Run just before the system's replace: another program's turn.
  std::function<void(const wchar_t* target)> before_replace;

  // The hook runs on each call, also on one that is about to fail by a fault.
  bool Replace(const wchar_t* target, const wchar_t* temp, const wchar_t* backup) override {
    if (before_replace) before_replace(target);
    if (replaces_ < replace_faults.size()) {
      const Fault fault = replace_faults[replaces_++];
      // The effect comes before SetLastError, because DeleteFileW and MoveFileExW may themselves
      // change the last error that the caller is to see.
      if (fault.effect == Effect::kTargetGone) DeleteFileW(target);
      // With no flags the move does not overwrite: a file already under the backup name would make
      // it fail and leave the target where it is.
      if (fault.effect == Effect::kTargetToBackup) MoveFileExW(target, backup, 0);
      SetLastError(fault.error);
      return false;
    }
    return real_.Replace(target, temp, backup);
  }
  bool Move(const wchar_t* from, const wchar_t* to, unsigned long flags) override {
    // The source's extension tells which file is being moved: ".tmp" is the new content, ".old"
    // the backup of the old one. The destination plays no part.
    const std::wstring name = fs::path(from).extension().native();
    if (moves_fail || (temp_moves_fail && name == L".tmp") ||
        (backup_moves_fail && name == L".old")) {
      // A refused move touches no file, so the source stays under the name it had.
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    return real_.Move(from, to, flags);
  }
  bool Remove(const wchar_t* path) override { return real_.Remove(path); }
  bool Exists(const wchar_t* path) override { return real_.Exists(path); }
  bool Identity(const wchar_t* path, FileIdentity& identity) override {
    return real_.Identity(path, identity);
  }
  unsigned long LastError() override { return real_.LastError(); }
  void Wait(unsigned long milliseconds) override { waits.push_back(milliseconds); }

 private:
  ReplaceCalls& real_ = SystemReplaceCalls();
  // Index of the next fault to use; it stops at the size of `replace_faults`.
  std::size_t replaces_ = 0;
};

// What stands under the target's own name at the end; kNothing means that no file has that name.
enum class Holds { kOld, kNew, kNothing };

// The defaults describe a conversion that succeeds and leaves one file, so a case names only what
// differs from that.
struct ReplaceCase {
  const char* name;
  std::vector<Fault> faults{};  // of ReplaceFileW, one per call
  bool temp_moves_fail = false;
  bool backup_moves_fail = false;
  Fate fate = Fate::kConverted;
  Holds target = Holds::kNew;
  bool new_kept = false;  // the new content stays in the file that the outcome names
  bool old_kept = false;  // the old content stays under the backup name
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

std::vector<Fault> Times(int n, Fault fault) { return std::vector<Fault>(n, fault); }

constexpr Fault kRemoveReplaced{ERROR_UNABLE_TO_REMOVE_REPLACED, Effect::kNone};
constexpr Fault kMoveReplacement{ERROR_UNABLE_TO_MOVE_REPLACEMENT, Effect::kNone};
// The same error code as kMoveReplacement, but with the target gone: the code alone does not tell
// the two apart, only a look at the disk does.
constexpr Fault kMoveReplacementTargetGone{ERROR_UNABLE_TO_MOVE_REPLACEMENT, Effect::kTargetGone};
// After this fault the old bytes exist only under the backup name, and the new ones only in the
// temporary file.
constexpr Fault kMoveReplacement2{ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Effect::kTargetToBackup};
constexpr Fault kSharing{ERROR_SHARING_VIOLATION, Effect::kNone};

class ReplaceFailureTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceFailureTest, LeavesOldOrNewBytesAndLosesNoCopy) {
  const ReplaceCase& c = GetParam();
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = folder.Write("a.txt", kOld);
  FaultyCalls calls;
  calls.replace_faults = c.faults;
  calls.temp_moves_fail = c.temp_moves_fail;
  calls.backup_moves_fail = c.backup_moves_fail;
  // The disk keeps a reference to `calls`, so `calls` is declared first and outlives it.
  RecordingDisk disk(calls);

  const FileConversion got = ConvertFileWithDetail(file, 0, disk, {});

  EXPECT_EQ(got.fate, c.fate);
  switch (c.target) {
    case Holds::kOld:
      EXPECT_EQ(ReadBytes(file), kOld);
      break;
    case Holds::kNew:
      EXPECT_EQ(ReadBytes(file), kNew);
      break;
    case Holds::kNothing:
      EXPECT_FALSE(fs::exists(file));
      break;
  }
  // Counts the files that should remain. When both moves are stuck, the target adds 0, the kept
  // new content 1 and the kept backup 1, so two names are expected.
  std::size_t expected_names = c.target == Holds::kNothing ? 0 : 1;
  if (c.new_kept) {
    // An assertion that ends the test here, since the checks below read the file at this path.
    ASSERT_FALSE(got.kept.empty()) << "the outcome names the file that keeps the new content";
    // Only the folder's last component is compared, so another spelling of the path before it does
    // not matter.
    EXPECT_EQ(got.kept.parent_path().filename(), folder.path().filename());
    EXPECT_EQ(ReadBytes(got.kept), kNew);
    ++expected_names;
  } else {
    EXPECT_TRUE(got.kept.empty()) << got.kept;
  }
  std::size_t backups = 0;
  for (const std::string& name : folder.Names()) {
    if (fs::path(name).extension() != ".old") continue;
    ++backups;
    EXPECT_EQ(ReadBytes(folder / name), kOld) << name;
  }
  EXPECT_EQ(backups, c.old_kept ? 1u : 0u);
  if (c.old_kept) ++expected_names;
  // The total catches strays that the checks above do not look for, such as a temporary file that
  // no outcome names.
  EXPECT_EQ(folder.Names().size(), expected_names) << "no other file is left behind";
}

// Five faults cover exactly the tries that are made: a sixth Replace would reach the system,
// succeed and break the "Always" cases. A single fault lets a second Replace work, unless the
// target has moved or gone; then the outcome hangs on which moves still work. With only the
// temporary file stuck, the backup goes back and the target holds its old bytes; with both stuck,
// each content stays under its own other name.
INSTANTIATE_TEST_SUITE_P(
    Errors, ReplaceFailureTest,
    ::testing::Values(ReplaceCase{.name = "NoFault"},
                      ReplaceCase{.name = "RemoveReplacedOnce", .faults = {kRemoveReplaced}},
                      ReplaceCase{.name = "RemoveReplacedAlways",
                                  .faults = Times(5, kRemoveReplaced),
                                  .fate = Fate::kCannotPlace,
                                  .target = Holds::kOld},
                      ReplaceCase{.name = "MoveReplacementOnce", .faults = {kMoveReplacement}},
                      ReplaceCase{.name = "MoveReplacementAlways",
                                  .faults = Times(5, kMoveReplacement),
                                  .fate = Fate::kCannotPlace,
                                  .target = Holds::kOld},
                      ReplaceCase{.name = "MoveReplacementTargetGone",
                                  .faults = {kMoveReplacementTargetGone}},
                      ReplaceCase{.name = "MoveReplacementTargetGoneAndStuck",
                                  .faults = {kMoveReplacementTargetGone},
                                  .temp_moves_fail = true,
                                  .fate = Fate::kCannotPlace,
                                  .target = Holds::kNothing,
                                  .new_kept = true},
                      ReplaceCase{.name = "MoveReplacement2", .faults = {kMoveReplacement2}},
                      ReplaceCase{.name = "MoveReplacement2TempStuck",
                                  .faults = {kMoveReplacement2},
                                  .temp_moves_fail = true,
                                  .fate = Fate::kCannotPlace,
                                  .target = Holds::kOld},
                      ReplaceCase{.name = "MoveReplacement2BothStuck",
                                  .faults = {kMoveReplacement2},
                                  .temp_moves_fail = true,
                                  .backup_moves_fail = true,
                                  .fate = Fate::kCannotPlace,
                                  .target = Holds::kNothing,
                                  .new_kept = true,
                                  .old_kept = true},
                      ReplaceCase{.name = "SharingViolationTwice", .faults = Times(2, kSharing)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PutInPlace, WaitsLongerBeforeEachTry) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = folder.Write("a.txt", kOld);
  FaultyCalls calls;
  calls.replace_faults = Times(5, kRemoveReplaced);
  RecordingDisk disk(calls);
  EXPECT_EQ(ConvertFileWithDetail(file, 0, disk, {}).fate, Fate::kCannotPlace);
  // Five tries have four gaps, each twice as long as the one before, and no wait follows the last
  // try.
  EXPECT_EQ(calls.waits, (std::vector<unsigned long>{10, 20, 40, 80}));
}

TEST(PutInPlace, ANewRwFileThatCannotBeMovedLeavesNothing) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = folder.Write("a.txt", kOld);
  FaultyCalls calls;
  // A new NAME.rw has no target to replace, so it is put in place by a move, and failing the moves
  // is what stops it.
  calls.moves_fail = true;
  RecordingDisk disk(calls);
  const FileConversion got = ConvertFileWithDetail(file, 1, disk, {});
  EXPECT_EQ(got.fate, Fate::kCannotPlace);
  // Nothing needs keeping here: the source still has its old bytes, so the new content can be made
  // again.
  EXPECT_TRUE(got.kept.empty());
  EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
  EXPECT_EQ(ReadBytes(file), kOld);
}

TEST(PutInPlace, ANewRwFileIsMovedInWhenTheMoveWorks) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = folder.Write("a.txt", kOld);
  RecordingDisk disk;
  EXPECT_EQ(ConvertFileWithDetail(file, 1, disk, {}).fate, Fate::kConvertedToRw);
  EXPECT_EQ(ReadBytes(folder / "a.txt.rw"), kNew);
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.txt", "a.txt.rw"}));
}

// The old copy that a replace moves aside is removed only when it is the
// file that was read: a file that another program put in the target's place
// just before holds that program's bytes, and they are kept.
TEST(PutInPlace, AnOldCopyThatIsNotTheFileReadIsKept) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = folder.Write("a.txt", kOld);
  const fs::path theirs = folder.Write("theirs.txt", "their bytes\n");
  FaultyCalls calls;
  calls.before_replace = [&](const wchar_t* target) {
    // This overwrites a.txt just before the system's replace, so what that replace moves to the
    // backup name is their file. A failed ASSERT leaves only this lambda, not the test.
    ASSERT_TRUE(MoveFileExW(theirs.c_str(), target, MOVEFILE_REPLACE_EXISTING));
  };
  RecordingDisk disk(calls);

  EXPECT_EQ(ConvertFileWithDetail(file, 0, disk, {}).fate, Fate::kConverted);

  std::vector<std::string> backups;
  for (const std::string& name : folder.Names()) {
    // Their move used up the name theirs.txt, so any name other than a.txt must be the backup.
    if (name != "a.txt") backups.push_back(name);
  }
  ASSERT_EQ(backups.size(), 1u) << "their file is kept beside the target";
  EXPECT_TRUE(backups[0].starts_with("~olvex-") && backups[0].ends_with(".old")) << backups[0];
  EXPECT_EQ(ReadBytes(folder / backups[0]), "their bytes\n");
}

TEST(PutInPlace, TheOldCopyOfTheFileReadIsRemoved) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path file = folder.Write("a.txt", kOld);
  // No fault and no hook: the file moved aside is the very one that was read, the counterpart of
  // the test above.
  FaultyCalls calls;
  RecordingDisk disk(calls);
  EXPECT_EQ(ConvertFileWithDetail(file, 0, disk, {}).fate, Fate::kConverted);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
  EXPECT_EQ(ReadBytes(file), kNew);
}

}  // namespace
}  // namespace olvex
