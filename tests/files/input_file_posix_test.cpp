// How far a file is read: no further than it was long when opened, and a
// file that grows meanwhile is changed, not read on; and which file a thread
// with descriptors of its own opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "files/input_file.h"
#include "files/regular_file_open_posix.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBytes;

void Append(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST(InputFileReads, NoFurtherThanTheFileWasWhenOpened) {
  struct Case {
    const char* title;
    std::string before;    // when opened
    std::string appended;  // after the open, before the first read
    std::ptrdiff_t first;  // what the first read gives: bytes, or -1 (changed)
  };
  const Case cases[] = {
      {"unchanged", "abc\n", "", 4},
      {"grew", "abc\n", "more\n", -1},
      {"grew by one byte", "abc\n", "x", -1},
      {"empty when opened, written since", "", "abc\n", 0},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path path = folder / "a.txt";
    WriteBytes(path, c.before);
    InputFile in;
    ASSERT_TRUE(in.Open(path));
    Append(path, c.appended);
    char buffer[64];
    EXPECT_EQ(in.Read(buffer, sizeof buffer), c.first);
    if (c.first < 0) {
      EXPECT_EQ(in.failure(), Fate::kChanged);
    }
    if (c.first > 0) {
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(c.first)), c.before);
      EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);
    }
  }
}

// A name the user gave is opened beneath its folder, and a name that is a
// link is followed: what is opened, what it is known by, and what is never
// opened at all (a FIFO, whose waiting writer would be let in).
TEST(InputFileOpens, ANamedFileBeneathItsFolderAndALinkFollowed) {
  TempFolder folder;
  fs::create_directory(folder / "real");
  WriteBytes(folder / "real/a.txt", "the file\n");
  WriteBytes(folder / "b.txt", "b\n");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_symlink("real/a.txt", folder / "link.txt");
  fs::create_symlink("fifo", folder / "link-to-fifo");
  fs::create_symlink("gone.txt", folder / "dangling.txt");
  const struct {
    const char* name;
    bool opens;
    const char* real;  // the file opened, or the fate
    bool followed;
    Fate fate;
  } cases[] = {
      {"b.txt", true, "b.txt", false, Fate::kCannotOpen},
      {"real/a.txt", true, "real/a.txt", false, Fate::kCannotOpen},
      {"link.txt", true, "real/a.txt", true, Fate::kCannotOpen},
      {"fifo", false, "", false, Fate::kNotRegularFile},
      {"link-to-fifo", false, "", false, Fate::kNotRegularFile},
      {"real", false, "", false, Fate::kNotRegularFile},
      {"dangling.txt", false, "", false, Fate::kCannotOpen},
      {"missing.txt", false, "", false, Fate::kCannotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile in;
    ASSERT_EQ(in.Open(folder / c.name), c.opens);
    if (!c.opens) {
      EXPECT_EQ(in.failure(), c.fate);
      // Nobody reads the FIFO: a writer that does not wait finds no reader.
      const int writer = ::open((folder / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_LT(writer, 0);
      if (writer >= 0) ::close(writer);
      continue;
    }
    EXPECT_EQ(in.real_path(), folder / c.real);
    EXPECT_EQ(in.followed_link(), c.followed);
    // Known by the file itself, as the system tells its status now.
    struct stat st;
    ASSERT_EQ(::stat((folder / c.real).c_str(), &st), 0);
    EXPECT_EQ(in.stamp().identity.file, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(in.stamp().size, static_cast<std::uint64_t>(st.st_size));
    EXPECT_EQ(in.mode(), st.st_mode & 07777);
    EXPECT_EQ(in.leaf(), fs::path(c.real).filename().string());
    char buffer[64];
    const std::ptrdiff_t n = in.Read(buffer, sizeof buffer);
    ASSERT_EQ(n, st.st_size);
    // Its folder, held open, is the one the file is in.
    struct stat held, real_folder;
    ASSERT_EQ(::fstat(in.folder(), &held), 0);
    ASSERT_EQ(::stat((folder / c.real).parent_path().c_str(), &real_folder), 0);
    EXPECT_EQ(held.st_ino, real_folder.st_ino);
  }
}

// A second pass from the first byte reads the whole file again.
TEST(InputFileReads, TheWholeFileAgainAfterARewind) {
  TempFolder folder;
  const fs::path path = folder / "a.txt";
  WriteBytes(path, "0123456789");
  InputFile in;
  ASSERT_TRUE(in.Open(path));
  char buffer[4];
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::string read;
    for (std::ptrdiff_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) {
      read.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(read, "0123456789");
    ASSERT_TRUE(in.Rewind());
  }
}

}  // namespace
}  // namespace olvex

namespace olvex {
namespace {

// On a thread with a descriptor table of its own, a file is reopened through
// that thread's descriptors: the process's descriptor of the same number is
// another file here, which a reopen by the process's name would read.
TEST(InputFileOpens, OnAThreadWithItsOwnDescriptorsTheFileItLookedAt) {
  TempFolder folder;
  WriteBytes(folder / "decoy.txt", "decoy\n");
  fs::create_directory(folder / "sub");
  WriteBytes(folder / "sub/a.txt", "the file\n");
  const int decoy = ::open((folder / "decoy.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(decoy, 0);
  struct Seen {
    bool own_table = false;
    std::string named, walked;
  } seen;
  std::thread([&] {
    seen.own_table = UseOwnDescriptorTable();
    // The lowest free number on this thread is the decoy's on the process.
    ::close(decoy);
    const auto read = [](InputFile& in) {
      char buffer[64];
      const std::ptrdiff_t n = in.Read(buffer, sizeof buffer);
      return n < 0 ? std::string("failed") : std::string(buffer, static_cast<std::size_t>(n));
    };
    if (InputFile in; in.Open(folder / "sub/a.txt")) seen.named = read(in);
    if (InputFile in; in.Open(folder / "sub/a.txt", folder.path())) seen.walked = read(in);
  }).join();
  char byte = 0;
  EXPECT_EQ(::pread(decoy, &byte, 1, 0), 1) << "the process's own descriptor stays open";
  ::close(decoy);
  if (!seen.own_table) GTEST_SKIP() << "no descriptor table of a thread's own here";
  EXPECT_EQ(seen.named, "the file\n");
  EXPECT_EQ(seen.walked, "the file\n");
}

}  // namespace
}  // namespace olvex
