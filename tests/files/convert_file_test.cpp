/*
 * Converts real files in temporary folders and checks the reported outcome, the bytes left on disk
 * and the names left in the folder. A table covers what the content alone decides; single tests
 * cover paths that cannot be opened, the .rw output, permissions, links, failed writes and content
 * of several MiB. The last test passes in a recording disk, to see the order of flushes and to
 * make one of them fail. Where a system lacks what a test needs, the test or the case is skipped.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <cerrno>

#include <csignal>
#include <random>
#include <string>

#include "files/convert_file.h"
#include "tests/support/recording_disk.h"
#include "tests/reference/random_text.h"
#include "tests/reference/reference.h"
#include "tests/support/repeat.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;

struct FileCase {
  const char* name;
  std::string content;
  // NotConverted alone does not say why: in the table it goes with both kNothingToChange and
  // kNotText, so the fate is checked as well.
  ConversionResult result;
  Fate fate;
  std::string after;  // ignored unless the result says the file was written
};

// GoogleTest finds this overload through the argument's namespace and prints the name for a failed
// case instead of the object's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileCaseTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileCaseTest, ConvertsInPlaceOrLeavesTheFileAlone) {
  const FileCase& c = GetParam();
  TempFolder folder;
  const fs::path file = folder.Write("a.txt", c.content);

  const FileConversion got = ConvertFileWithDetail(file, 0);
  EXPECT_EQ(got.result(), c.result);
  EXPECT_EQ(got.fate, c.fate);
  EXPECT_EQ(ReadBytes(file), c.result == Converted ? c.after : c.content);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});  // no temporary file left
}

// Puts the first CR at offset 2000, behind the 1024-byte sample. LongFirstLineCrLf is therefore
// reported as converted although its bytes come out the same.
const std::string kLongLine(2000, 'a');

// The sample is the first 1024 bytes. ESC is refused inside it, while 0x0E at offset 1024, the
// first byte behind it, is kept; NUL, 0x1A and DEL are refused there too. With no CR in the
// sample, LF line ends are reason enough to write; with one, as in LoneCrKeepsLf, they are not. In
// CrRunsBeforeLf three CRs before an LF come out as two, and the pair before z stays.
// NulPastSample gives its literal's length, 4, because the string would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileCaseTest,
    ::testing::Values(
        FileCase{"Empty", "", NotConverted, Fate::kNothingToChange, ""},
        FileCase{"LeadingTab", "\tfoo\n", Converted, Fate::kConverted, "\t\tfoo\r\n"},
        FileCase{"NotTextInSample", "\tfoo\x01\n", NotConverted, Fate::kNotText, ""},
        FileCase{"EscapeInSample", "\tfoo\x1B\n", NotConverted, Fate::kNotText, ""},
        FileCase{"ControlBytesPastSampleStay", std::string(1024, 'a') + "\x0E\x1F\n\tb\n",
                 Converted, Fate::kConverted, std::string(1024, 'a') + "\x0E\x1F\r\n\t\tb\r\n"},
        FileCase{"NulPastSample", std::string(1500, 'a') + std::string("\n\t\0\n", 4), NotConverted,
                 Fate::kNotText, ""},
        FileCase{"EofBytePastSample", std::string(1500, 'a') + "\n\t\x1A\n", NotConverted,
                 Fate::kNotText, ""},
        FileCase{"DelPastSample", std::string(1500, 'a') + "\n\t\x7F\n", NotConverted,
                 Fate::kNotText, ""},
        FileCase{"CrLfNothingToChange", "a\r\n b\r\n", NotConverted, Fate::kNothingToChange, ""},
        FileCase{"LfOnlyNothingToChange", "a\n b\n", Converted, Fate::kConverted, "a\r\n b\r\n"},
        FileCase{"LoneCrKeepsLf", "a\rb\n c\n", NotConverted, Fate::kNothingToChange, ""},
        FileCase{"NoLfAtAll", "a b", NotConverted, Fate::kNothingToChange, ""},
        FileCase{"CrOnlyLines", "a\rb\r", NotConverted, Fate::kNothingToChange, ""},
        FileCase{"LongFirstLineCrLf", kLongLine + "\r\nb\r\n", Converted, Fate::kConverted,
                 kLongLine + "\r\nb\r\n"},
        FileCase{"SingleLf", "\n", Converted, Fate::kConverted, "\r\n"},
        FileCase{"SingleLetter", "a", NotConverted, Fate::kNothingToChange, ""},
        FileCase{"CrRunsBeforeLf", "\tx\r\r\r\ny\r\rz\n", Converted, Fate::kConverted,
                 "\t\tx\r\r\ny\r\rz\r\n"},
        FileCase{"Cp932Text", "\x82\xA0\t\x83\x41\x8A\xBF\n\xB1\t\x81\x40\n", Converted,
                 Fate::kConverted, "\x82\xA0\t\t\x83\x41\x8A\xBF\r\n\xB1\t\t\x81\x40\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
// A named pipe, for the life of the object: what a FIFO is on POSIX.
class NamedPipe {
 public:
  // The process id keeps test programs that run at the same time from asking for the same name.
  // The pipe allows one instance, so a second object in this process would not be made.
  NamedPipe()
      : name_(L"\\\\.\\pipe\\olvex-test-" + std::to_wstring(::GetCurrentProcessId())),
        handle_(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 64, 64,
                                   0, nullptr)) {}
  ~NamedPipe() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  // The constructor cannot report a failure, so a test asks here before it uses the path.
  bool made() const { return handle_ != INVALID_HANDLE_VALUE; }
  fs::path path() const { return name_; }

 private:
  // Must stay declared before handle_: members are initialized in this order, and the handle is
  // made from the name.
  std::wstring name_;
  HANDLE handle_;
};
#endif

TEST(ConvertFile, PathsThatCannotBeOpened) {
  TempFolder folder;
  fs::create_directory(folder / "sub");
  std::error_code dangling_error;
  // The error code form does not throw, so a system that refuses the link loses one case and not
  // the whole test.
  fs::create_symlink(folder / "nowhere", folder / "dangling", dangling_error);
#ifdef _WIN32
  const NamedPipe pipe;
  ASSERT_TRUE(pipe.made());
  const fs::path not_a_disk_file = pipe.path();
  // Windows grants symbolic links only to some users, and Wine makes none.
  const std::string no_link = dangling_error ? dangling_error.message() : "";
#else
  const fs::path not_a_disk_file = folder / "fifo";
  // Nothing opens the other end, so a plain blocking open for reading would hang here instead of
  // failing.
  ASSERT_EQ(::mkfifo(not_a_disk_file.c_str(), 0600), 0);
  ASSERT_FALSE(dangling_error) << dangling_error.message();
  const std::string no_link;
#endif
  const struct {
    fs::path path;
    FileConversion outcome;
    std::string not_here;  // why the case cannot be made on this system
  } cases[] = {
      {folder / "missing.txt", {.fate = Fate::kCannotOpen, .error = ENOENT}, ""},
      {folder / "sub", {.fate = Fate::kNotRegularFile}, ""},
      {not_a_disk_file, {.fate = Fate::kNotRegularFile}, ""},
      {folder / "dangling", {.fate = Fate::kCannotOpen, .error = ENOENT}, no_link},
  };
  for (const auto& c : cases) {
    // Without its link, "dangling" would be one more missing name and would pass with ENOENT while
    // testing nothing.
    if (!c.not_here.empty()) {
      RecordProperty("not_run", c.path.filename().string() + ": " + c.not_here);
      continue;
    }
    // Compares whole outcomes: the cases that list only a fate also require the error to be at its
    // default.
    EXPECT_EQ(ConvertFileWithDetail(c.path, 0), c.outcome) << c.path;
  }
}

TEST(ConvertFile, ReadOnlyFlagWritesTheRwFile) {
  TempFolder folder;
  const fs::path file = folder.Write("a.txt", "\tx\n");
  EXPECT_EQ(ConvertFile(file, 1), ConvertedToRw);
  EXPECT_EQ(ReadBytes(file), "\tx\n");
  EXPECT_EQ(ReadBytes(folder / "a.txt.rw"), "\t\tx\r\n");

  // An existing file of that name is overwritten.
  folder.Write("a.txt.rw", "older and longer content\n");
  // The old content has 25 bytes and the new one 5, so a file overwritten but not cut to length
  // would show.
  EXPECT_EQ(ConvertFile(file, 1), ConvertedToRw);
  EXPECT_EQ(ReadBytes(folder / "a.txt.rw"), "\t\tx\r\n");
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"a.txt", "a.txt.rw"}));
}

TEST(ConvertFile, RwIsAppendedWhateverTheNameEndsWith) {
  TempFolder folder;
  const fs::path file = folder.Write("b.rw", "\tx\n");
  EXPECT_EQ(ConvertFile(file, 1), ConvertedToRw);
  EXPECT_EQ(ReadBytes(folder / "b.rw.rw"), "\t\tx\r\n");
}

TEST(ConvertFile, NoRwFileWhenNothingChanges) {
  TempFolder folder;
  const fs::path file = folder.Write("c.txt", "a\r\nb\r\n");
  // The flag chooses where the output goes; it does not force one for content that needs no
  // change.
  EXPECT_EQ(ConvertFile(file, 1), NotConverted);
  EXPECT_EQ(folder.Names(), std::set<std::string>{"c.txt"});
}

TEST(ConvertFile, WriteProtectedTargetsAreNeverReplaced) {
  TempFolder folder;
  const fs::path file = folder.Write("d.txt", "\tx\n");
  const fs::path rw = folder.Write("d.txt.rw", "keep me\n");
  // On POSIX a name can be replaced with write permission on its folder alone, so the target's own
  // permissions must be looked at to keep it.
  fs::permissions(rw, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ConvertFileWithDetail(file, 1).fate, Fate::kTargetWriteProtected);
  EXPECT_EQ(ReadBytes(rw), "keep me\n");
  EXPECT_EQ(ReadBytes(file), "\tx\n");

  // In place, too: a file without write permission keeps its bytes.
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_EQ(ConvertFile(file, 0), NotConverted);
  EXPECT_EQ(ReadBytes(file), "\tx\n");
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"d.txt", "d.txt.rw"}));
}

TEST(ConvertFile, RwNameTakenByAFolder) {
  TempFolder folder;
  const fs::path file = folder.Write("e.txt", "\tx\n");
  fs::create_directory(folder / "e.txt.rw");
  // The taken name must end in a plain refusal, with the folder still there.
  EXPECT_EQ(ConvertFile(file, 1), NotConverted);
  EXPECT_TRUE(fs::is_directory(folder / "e.txt.rw"));
}

TEST(ConvertFile, KeepsPermissionBitsAndOwner) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: modes and owners; on Windows the replace keeps the file's "
                  "security itself";
#else
  TempFolder folder;
  const fs::path file = folder.Write("f.txt", "\tx\n");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Only root can give a file away, so other users check the mode alone.
  const bool root = ::geteuid() == 0;
  if (root) {
    // User and group differ, so that mixing them up would show below.
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
  }
  ASSERT_EQ(ConvertFile(file, 0), Converted);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask takes in the set-ID and sticky bits, so none of them may be gained either.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
#endif
}

TEST(ConvertFile, ALinkStaysALinkAndItsFileIsConverted) {
  TempFolder folder;
  fs::create_directory(folder / "real");
  const fs::path target = folder.Write("real/g.txt", "\tx\n");
  const fs::path link = folder / "g-link.txt";
  std::error_code error;
  fs::create_symlink("real/g.txt", link, error);
#ifdef _WIN32
  // Windows grants symbolic links only to some users, and Wine makes none.
  if (error) GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
#endif
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(ConvertFile(link, 0), Converted);
  // Putting the new file at the link's own name would leave a regular file here and the old bytes
  // in real/g.txt.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/g.txt");
  EXPECT_EQ(ReadBytes(target), "\t\tx\r\n");
  // Only the top level is listed: no temporary file may stay beside the link.
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"g-link.txt", "real"}));
}

// The dropped name gets the converted content; other names of the same file
// keep the old one, so both versions stay on disk.
TEST(ConvertFile, AHardLinkedNameIsReplacedAlone) {
  TempFolder folder;
  const fs::path file = folder.Write("h.txt", "\tx\n");
  fs::create_hard_link(file, folder / "h-other.txt");
  EXPECT_EQ(ConvertFile(file, 0), Converted);
  EXPECT_EQ(ReadBytes(file), "\t\tx\r\n");
  EXPECT_EQ(ReadBytes(folder / "h-other.txt"), "\tx\n");
}

#ifndef _WIN32
using testing::Repeat;

// Lowers the file size limit for one scope; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so files that have to be larger are written before the
  // object is made.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Comes before the limit is lowered: by default SIGXFSZ ends the process, and only when it is
    // ignored does the write return EFBIG.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard one stays as it was, so the destructor can raise the
    // limit again without privileges.
    rlimit lower = saved_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Restored last, so that the signal stays ignored for as long as the low limit holds.
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

#endif

TEST(ConvertFile, AWriteThatFailsPartWayKeepsTheOldBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a limit on the size of files, which Windows does not have";
#else
  TempFolder folder;
  const std::string content = Repeat("\tline of text\n", 20000);  // ~280 KB, grows on output
  const fs::path file = folder.Write("big.txt", content);
  const fs::path other = folder.Write("other.txt", content);
  FileConversion got;
  FileConversion got_rw;
  {
    // The output would be 20000 lines of 16 bytes, 320000 in all, so writing stops at 65536. The
    // scope ends before the checks, which then run under the old limit.
    FileSizeLimit limit(64 * 1024);
    got = ConvertFileWithDetail(file, 0);
    got_rw = ConvertFileWithDetail(other, 1);
  }
  EXPECT_EQ(got, (FileConversion{.fate = Fate::kCannotWrite, .error = EFBIG}));
  EXPECT_EQ(got_rw, (FileConversion{.fate = Fate::kCannotWrite, .error = EFBIG}));
  EXPECT_EQ(ReadBytes(file), content);
  // Neither a partly written temporary file nor other.txt.rw may remain.
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"big.txt", "other.txt"}));
#endif
}

TEST(ConvertFile, FilesLargerThanOneReadMatchTheReference) {
  TempFolder folder;
  // A fixed seed gives the same content on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  std::string content;
  while (content.size() < (3u << 20)) {
    content += reference::RandomText(rng, 200, {.not_text = false});
  }
  content[0] = 'x';  // keep CRs out of the sample so that the file is written
  for (std::size_t i = 0; i < 1024; ++i) {
    if (content[i] == '\r') content[i] = 'y';
  }
  const fs::path file = folder.Write("large.txt", content);
  const auto expected = reference::ConvertFileBytes(content);
  // Stops the test here if the reference writes nothing, because the value is dereferenced below.
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(ConvertFile(file, 0), Converted);
  // Not EXPECT_EQ: a diff of 3 MiB takes longer to print than the test may run.
  const std::string written = ReadBytes(file);
  EXPECT_TRUE(written == *expected) << "the file's " << written.size() << " bytes are not the "
                                    << expected->size() << " bytes of the reference";

  // A refused byte far behind the first read is still found.
  std::string late = std::string(2u << 20, 'a') + "\n\t\x01\n";
  // The refused byte is at offset 2097154, just past 2 MiB. The LF and tab before it already call
  // for a write, which must still not happen.
  const fs::path late_file = folder.Write("late.txt", late);
  EXPECT_EQ(ConvertFile(late_file, 0), NotConverted);
  EXPECT_EQ(ReadBytes(late_file), late);
}

// One file: its content is flushed, it is put in place, and its folder is
// flushed, in that order, before the conversion reports it.
TEST(ConvertFile, FlushesTheContentThenRenamesThenFlushesTheFolder) {
  TempFolder folder;
  // Events name files relative to this base, so links in the temporary folder's path are resolved
  // first.
  const fs::path base = fs::canonical(folder.path());
  testing::WriteBytes(base / "a.txt", "\tx\n");
  testing::RecordingDisk disk;
  disk.base = base;
  EXPECT_EQ(ConvertFileWithDetail(base / "a.txt", 0, disk, {}),
            (FileConversion{.fate = Fate::kConverted}));
  EXPECT_EQ(disk.events,
            testing::Events({"flush a.txt", testing::PlaceEvent("a.txt"), "folder ."}));

  // A content flush that fails is the file's failure: nothing is put in place.
  disk.events.clear();
  disk.failing = {"flush a.txt"};
  // The first conversion changed the file, so the original bytes are put back for the second.
  testing::WriteBytes(base / "a.txt", "\tx\n");
  EXPECT_EQ(ConvertFileWithDetail(base / "a.txt", 0, disk, {}),
            (FileConversion{.fate = Fate::kCannotWrite, .error = EIO}));
  // The list ends at the failed flush: neither the placing nor the folder's flush may follow.
  EXPECT_EQ(disk.events, (std::vector<std::string>{"flush a.txt (fails)"}));
  EXPECT_EQ(ReadBytes(base / "a.txt"), "\tx\n");
  EXPECT_EQ(folder.Names(), std::set<std::string>{"a.txt"});
}

}  // namespace
}  // namespace olvex
