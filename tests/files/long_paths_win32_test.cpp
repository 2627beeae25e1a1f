// Paths of any length on Windows: every file call gets the extended form,
// and the temporary file's name is short, so that a target fits wherever
// its own name fits.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "files/commit_queue.h"
#include "files/convert_file.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/told_outcomes.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::RecordingDisk;
using testing::TempFolder;

// One tab becomes two and the line end becomes CRLF, so a file left unconverted cannot pass for a
// converted one.
constexpr char kOld[] = "\told\n";
constexpr char kNew[] = "\t\told\r\n";

// Joined to a path as plain text, since the / operator would drop the prefix when the right side
// is absolute. Windows does not normalise such a path, so what follows must be absolute and use
// backslashes.
const fs::path kExtended = L"\\\\?\\";

// A failed assertion here returns from this helper only; the calling test runs on.
void WriteLong(const fs::path& path, const std::string& bytes) {
  const HANDLE h = CreateFileW((kExtended.native() + path.native()).c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// Reads at most 4096 bytes, ample for these contents. A file that cannot be opened gives a text no
// test expects, so the comparison fails and shows it.
std::string ReadLong(const fs::path& path) {
  const HANDLE h = CreateFileW((kExtended.native() + path.native()).c_str(), GENERIC_READ,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

// A folder below `folder` whose path is `length` characters long, made
// through the extended form.
fs::path FolderOfLength(const fs::path& folder, std::size_t length) {
  fs::path path = folder;
  // The 1 is the separator that /= adds. From a folder of 50 characters to a length of 253, room
  // is 202, so 200 are added and the path is 251; then room is 1 and one more letter makes 253.
  while (path.native().size() + 1 < length) {
    const std::size_t room = length - path.native().size() - 1;
    // A single name may have at most 255 characters on the usual file systems, so long paths are
    // built from several levels.
    path /= std::wstring(std::min<std::size_t>(room, 200), L'd');
    // CreateDirectoryW makes one level only, so each folder is made before the next is added.
    CreateDirectoryW((kExtended.native() + path.native()).c_str(), nullptr);
  }
  return path;
}

bool Extended(const std::wstring& path) { return path.starts_with(L"\\\\?\\"); }

class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    // Names as the shell gives them: absolute, without the extended prefix.
    base_ = fs::absolute(folder_.path());
    // Were the prefix there already, finding it at the disk would not show that the file code
    // added it.
    ASSERT_FALSE(Extended(base_.native()));
  }
  TempFolder folder_;
  fs::path base_;
};

TEST_F(LongPaths, NoCallThroughTheSeamGetsAPathWithoutThePrefix) {
  const fs::path plain = base_ / "plain.txt";
  const fs::path locked = base_ / "locked.txt";
  WriteLong(plain, kOld);
  WriteLong(locked, kOld);
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);

  // One disk serves all four conversions, so its paths gather up to the check at the end.
  RecordingDisk disk;
  EXPECT_EQ(ConvertFileWithDetail(plain, 0, disk, {}).fate, Fate::kConverted);
  EXPECT_EQ(ConvertFileWithDetail(locked, 1, disk, {}).fate, Fate::kConvertedToRw);
  // Relative to the current directory, as a command line might give it.
  const fs::path cwd = fs::current_path();
  fs::current_path(base_);
  WriteLong(base_ / "relative.txt", kOld);
  const Fate relative = ConvertFileWithDetail("relative.txt", 0, disk, {}).fate;
  // The current directory belongs to the whole process, so it is put back before the fate is
  // checked.
  fs::current_path(cwd);
  EXPECT_EQ(relative, Fate::kConverted);
  // And through the commit queue of a drop.
  testing::ToldOutcomes ignore;
  WriteLong(base_ / "queued.txt", kOld);
  {
    CommitQueue queue(disk, {}, ignore);
    queue.Reach(base_ / "queued.txt");
    queue.Convert(0, base_ / "queued.txt", false);
    queue.Finish();
  }

  ASSERT_GE(disk.paths.size(), 12u) << "a place and a folder flush for each of four files";
  for (const std::wstring& path : disk.paths) {
    EXPECT_TRUE(Extended(path)) << fs::path(path);
  }
  for (const char* name : {"plain.txt", "relative.txt", "queued.txt", "locked.txt.rw"}) {
    EXPECT_EQ(ReadLong(base_ / name), kNew) << name;
  }
}

struct LengthCase {
  const char* name;
  std::size_t length;  // of the dropped path
  int read_only;
};

// GoogleTest finds this by argument type and shows the name in place of the raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class PathLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PathLength, IsConvertedInPlaceOrToItsRwFile) {
  const LengthCase& c = GetParam();
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path base = fs::absolute(folder.path());
  const std::wstring name = L"f.txt";
  // Takes off the file name and its separator: for 259, the folder is 259 - 5 - 1 = 253 characters
  // long.
  const fs::path inner = FolderOfLength(base, c.length - name.size() - 1);
  const fs::path file = inner / name;
  ASSERT_EQ(file.native().size(), c.length);
  WriteLong(file, kOld);
  if (c.read_only) {
    SetFileAttributesW((kExtended.native() + file.native()).c_str(), FILE_ATTRIBUTE_READONLY);
  }

  RecordingDisk disk;
  const FileConversion got = ConvertFileWithDetail(file, c.read_only, disk, {});
  EXPECT_EQ(got.fate, c.read_only ? Fate::kConvertedToRw : Fate::kConverted);
  fs::path rw = file;
  // Appends without a separator. With a source of 259 characters the NAME.rw has 262, so only the
  // output passes the ordinary limit.
  rw += L".rw";
  EXPECT_EQ(ReadLong(c.read_only ? rw : file), kNew);
  if (c.read_only) {
    EXPECT_EQ(ReadLong(file), kOld);
  }
  for (const std::wstring& path : disk.paths) EXPECT_TRUE(Extended(path)) << fs::path(path);
  // Only the file (and its NAME.rw) in its folder: no temporary file left.
  std::size_t entries = 0;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW((kExtended.native() + (inner / L"*").native()).c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..") ++entries;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(entries, c.read_only ? 2u : 1u);
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  SetFileAttributesW((kExtended.native() + file.native()).c_str(), FILE_ATTRIBUTE_NORMAL);
  // The folders are too deep for the ordinary removal: each goes by its extended name.
  DeleteFileW((kExtended.native() + file.native()).c_str());
  DeleteFileW((kExtended.native() + rw.native()).c_str());
  // From the innermost outwards, as RemoveDirectoryW takes only empty folders; it stops at the
  // base, which TempFolder owns.
  for (fs::path folder_path = inner; folder_path.native().size() > base.native().size();
       folder_path = folder_path.parent_path()) {
    RemoveDirectoryW((kExtended.native() + folder_path.native()).c_str());
  }
}

// MAX_PATH is 260 with the closing null, so 259 is the longest ordinary path; the cases lie below,
// at and beyond it.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PathLength,
    ::testing::Values(LengthCase{"Under260", 200, 0}, LengthCase{"Exactly259", 259, 0},
                      LengthCase{"Rw259", 259, 1}, LengthCase{"Over260", 261, 0},
                      LengthCase{"Rw300", 300, 1}, LengthCase{"Over1000", 1000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olvex
