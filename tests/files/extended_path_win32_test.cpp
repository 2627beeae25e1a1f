// The one form of a path that the Windows file calls take.
#include "files/extended_path_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace olvex {
namespace {

namespace fs = std::filesystem;

// Each case pairs a path as given with the exact text ExtendedPath must return for it. Both texts
// go through Expand first, because relative, drive-relative and rooted inputs resolve against the
// directory the test happens to run in. The table feeds one parameterized test, and a separate
// test checks that a very long path is not cut short.
struct PathCase {
  const char* name;
  std::wstring dropped;
  std::wstring extended;  // "<cwd>" stands for the current directory, "<drive>" for its drive
};

// Found by argument-dependent lookup, so a failure shows the case's name instead of a dump of the
// struct's bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  // On success the count leaves out the terminating null, so the string holds just the path.
  return std::wstring(buffer, n);
}

// With C:\work current, "<drive>a.txt" becomes "C:a.txt" and "\\?\<cwd>\a.txt" becomes
// "\\?\C:\work\a.txt". The first two characters are taken as the drive, so the current directory
// must be on a drive letter.
std::wstring Expand(std::wstring text) {
  const std::wstring cwd = CurrentDirectory();
  for (const auto& [mark, value] :
       {std::pair<std::wstring, std::wstring>{L"<cwd>", cwd}, {L"<drive>", cwd.substr(0, 2)}}) {
    // Each search starts again at the front; it ends because a Windows path cannot contain "<" or
    // ">", so no value brings a mark back.
    for (std::size_t at; (at = text.find(mark)) != std::wstring::npos;) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

const std::wstring kLongName(120, L'n');
// 369 characters, past MAX_PATH, while each component stays below the usual limit of 255.
// kLongName has to be defined above, as globals in one file are initialized in order.
const std::wstring kLong = L"C:\\" + kLongName + L"\\" + kLongName + L"\\" + kLongName + L".txt";

class ExtendedPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExtendedPathTest, GivesTheAbsoluteExtendedForm) {
  const PathCase& c = GetParam();
  // Compares the native strings, since fs::path equality would let "/" pass for "\".
  EXPECT_EQ(ExtendedPath(fs::path(Expand(c.dropped))).native(), Expand(c.extended));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedPathTest,
    ::testing::Values(
        PathCase{"Drive", L"C:\\dir\\a.txt", L"\\\\?\\C:\\dir\\a.txt"},
        PathCase{"DriveRoot", L"C:\\", L"\\\\?\\C:\\"},
        PathCase{"ForwardSlashes", L"C:/dir/sub/a.txt", L"\\\\?\\C:\\dir\\sub\\a.txt"},
        PathCase{"DotsAndRunsOfSeparators", L"C:\\dir\\.\\x\\..\\\\sub\\a.txt",
                 L"\\\\?\\C:\\dir\\sub\\a.txt"},
        PathCase{"DotDotStopsAtTheRoot", L"C:\\..\\..\\a.txt", L"\\\\?\\C:\\a.txt"},
        PathCase{"TrailingSeparator", L"C:\\dir\\", L"\\\\?\\C:\\dir"},
        PathCase{"Unc", L"\\\\server\\share\\dir\\a.txt", L"\\\\?\\UNC\\server\\share\\dir\\a.txt"},
        PathCase{"UncShareRoot", L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
        PathCase{"UncDotDotStaysInTheShare", L"\\\\server\\share\\..\\a.txt",
                 L"\\\\?\\UNC\\server\\share\\a.txt"},
        PathCase{"UncWithoutShare", L"\\\\server", L""},
        PathCase{"AlreadyExtended", L"\\\\?\\C:\\dir\\a.txt", L"\\\\?\\C:\\dir\\a.txt"},
        PathCase{"AlreadyExtendedUnc", L"\\\\?\\UNC\\server\\share\\a.txt",
                 L"\\\\?\\UNC\\server\\share\\a.txt"},
        PathCase{"AlreadyExtendedKeepsItsDots", L"\\\\?\\C:\\dir\\.\\a.", L"\\\\?\\C:\\dir\\.\\a."},
        PathCase{"Device", L"\\\\.\\C:\\dir\\a.txt", L"\\\\.\\C:\\dir\\a.txt"},
        PathCase{"Relative", L"a.txt", L"\\\\?\\<cwd>\\a.txt"},
        PathCase{"RelativeWithFolders", L"sub\\..\\other\\a.txt", L"\\\\?\\<cwd>\\other\\a.txt"},
        PathCase{"DriveRelative", L"<drive>a.txt", L"\\\\?\\<cwd>\\a.txt"},
        PathCase{"Rooted", L"\\dir\\a.txt", L"\\\\?\\<drive>\\dir\\a.txt"},
        // The dropped entry's own name: the system's trimming would name another file.
        PathCase{"TrailingDot", L"C:\\dir\\name.", L"\\\\?\\C:\\dir\\name."},
        PathCase{"TrailingSpace", L"C:\\dir\\name ", L"\\\\?\\C:\\dir\\name "},
        PathCase{"TrailingDotsAndSpaces", L"C:\\dir. \\name. .", L"\\\\?\\C:\\dir. \\name. ."},
        PathCase{"ThreeDotsIsAName", L"C:\\dir\\...\\a", L"\\\\?\\C:\\dir\\...\\a"},
        PathCase{"ReservedDeviceNameIsAFile", L"C:\\dir\\CON", L"\\\\?\\C:\\dir\\CON"},
        PathCase{"LongerThan300", kLong, L"\\\\?\\" + kLong}, PathCase{"Empty", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

// The four added characters are the "\\?\" prefix: 369 become 373.
TEST(ExtendedPath, LongerThan300IsKeptWhole) {
  ASSERT_GT(kLong.size(), 300u);
  const fs::path extended = ExtendedPath(kLong);
  EXPECT_EQ(extended.native().size(), kLong.size() + 4);
  EXPECT_EQ(extended.filename().native(), kLongName + L".txt");
}

}  // namespace
}  // namespace olvex
