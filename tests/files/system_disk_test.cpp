// The system's own durability calls, on real file systems made for the
// test: which ones let finished files share one flush.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/disk.h"
#include "files/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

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
      EXPECT_TRUE(disk.WritesSucceeded(fd));
    }
    EXPECT_TRUE(disk.FlushFile(fd));
    ::close(fd);
    EXPECT_TRUE(disk.FlushFolder(folder / c.type));
  }
#endif
}

}  // namespace
}  // namespace olvex
