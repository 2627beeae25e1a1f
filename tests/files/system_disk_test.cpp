// The system's own durability calls, on real file systems made for the
// test: which ones let finished files share one flush.
#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "files/disk.h"
#ifdef __linux__
#include "files/group_flush_linux.h"
#endif
#include "files/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

#ifdef _WIN32
// Windows offers no flush of a whole volume to an ordinary user: each file
// is flushed on its own, and each of those calls works on an ordinary file.
TEST(SystemDisk, OnlyFileSystemsWhoseWholeFlushIsCompleteShareIt) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const HANDLE file = ::CreateFileW((folder / "f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file, "x", 1, &written, nullptr));
  SystemDisk disk;
  EXPECT_FALSE(disk.SharesFlush(file));
  EXPECT_FALSE(disk.FlushFileSystem(file));
  EXPECT_FALSE(disk.SameFileSystem(file, file));
  EXPECT_TRUE(disk.FlushFile(file, folder.path() / "f"));
  EXPECT_TRUE(disk.WritesSucceeded(file, folder.path() / "f"));
  ::CloseHandle(file);
  EXPECT_TRUE(disk.FlushFolder(folder.path()));
}
#else

// A file system mounted on a folder of its own for the life of the object.
class Mounted {
 public:
  Mounted(const fs::path& where, const std::string& type) : where_(where) {
    fs::create_directories(where);
    if (type == "ext4") {
      image_ = where.string() + ".img";
      const std::string make = "truncate -s 16M '" + image_ + "' && mkfs.ext4 -q -F '" + image_ +
                               "' >/dev/null 2>&1 && mount -o loop '" + image_ + "' '" +
                               where.string() + "' 2>/dev/null";
      mounted_ = std::system(make.c_str()) == 0;
    } else {
      mounted_ = ::mount("olvex-test", where.c_str(), type.c_str(), 0, "size=1m") == 0;
    }
  }
  ~Mounted() {
    if (mounted_) ::umount(where_.c_str());
    if (!image_.empty()) ::unlink(image_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  std::string image_;
  bool mounted_ = false;
};

TEST(SystemDisk, OnlyFileSystemsWhoseWholeFlushIsCompleteShareIt) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux flushes a file system as a whole for finished files";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the file systems to test";
  TempFolder folder;
  const struct {
    const char* type;
    bool shares;
  } cases[] = {{"ext4", true}, {"tmpfs", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const Mounted mount(folder / c.type, c.type);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount " << c.type << " here";
    const int fd = ::open((folder / c.type / "f").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    SystemDisk disk;
    EXPECT_EQ(disk.SharesFlush(fd), c.shares);
    if (c.shares) {
      ASSERT_EQ(::write(fd, "x", 1), 1);
      EXPECT_TRUE(disk.WritesSucceeded(fd, folder / c.type / "f"));
    }
    EXPECT_TRUE(disk.FlushFile(fd, folder / c.type / "f"));
    ::close(fd);
    const int dir = ::open((folder / c.type).c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_TRUE(disk.FlushFolder(dir, folder / c.type));
    ::close(dir);
  }
#endif
}
#endif

#ifdef _WIN32
TEST(SystemDisk, EachFlushPutsTheBytesOnTheDisk) {
  GTEST_SKIP() << "POSIX only: needs a file system mounted from an image that the test can read";
}
#elif defined(__linux__)
// Whether `marker` has reached the disk image behind a mounted file system.
bool OnTheImage(const fs::path& image, const std::string& marker) {
  return testing::ReadBytes(image).find(marker) != std::string::npos;
}

// Each call that is to put a file's bytes on the disk does: the image file
// behind a mounted ext4 shows them once the call returns.
TEST(SystemDisk, EachFlushPutsTheBytesOnTheDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an ext4 image";
  TempFolder folder;
  const Mounted mount(folder / "ext4", "ext4");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount an ext4 image here";
  const fs::path image = (folder / "ext4").string() + ".img";
  SystemDisk disk;
  const struct {
    const char* call;
    std::function<bool(int)> flush;
  } cases[] = {
      {"FlushFile", [&](int fd) { return disk.FlushFile(fd, "f"); }},
      {"FlushFileSystem", [](int fd) { return linux_flush::FlushFileSystem(fd); }},
      {"WritesSucceeded", [&](int fd) { return disk.WritesSucceeded(fd, "f"); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string marker = "olvex-marker-" + std::to_string(::getpid()) + "-" +
                               std::to_string(++round) + std::string(3000, 'm');
    const int fd = ::open((folder / "ext4" / c.call).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    if (OnTheImage(image, marker)) {
      ::close(fd);
      continue;  // written back already, by the system: nothing to learn
    }
    EXPECT_TRUE(c.flush(fd));
    EXPECT_TRUE(OnTheImage(image, marker));
    ::close(fd);
  }
}
#endif

}  // namespace
}  // namespace olvex
