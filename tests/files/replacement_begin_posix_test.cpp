// What the start of a file's replacement tells when the name read has
// changed since the file was opened: a change, never a write-protected
// NAME.rw that the entry had nothing to do with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "files/input_file.h"
#include "files/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WriteBytes;

TEST(ReplacementBegin, ANameChangedSinceTheOpenIsToldChanged) {
  const struct {
    const char* title;
    std::function<void(const fs::path& file)> change;  // after the open
    bool begins;
    Fate failure;
  } cases[] = {
      {"left as it was", [](const fs::path&) {}, true, Fate::kConverted},
      {"removed", [](const fs::path& file) { fs::remove(file); }, false, Fate::kChanged},
      {"replaced by a link that leads nowhere",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink("gone.txt", file);
       },
       false, Fate::kChanged},
  };
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const fs::path path = fs::canonical(folder.path()) / "a.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(path);
    WriteBytes(path, "\tindented\n");
    SystemDisk disk;
    InputFile in(disk);
    ASSERT_TRUE(in.Open(path));
    c.change(path);
    ReplacementFile out(disk);
    EXPECT_EQ(out.Begin(in, path, false), c.begins);
    if (!c.begins) {
      EXPECT_EQ(out.failure(), c.failure);
    }
  }
}

}  // namespace
}  // namespace olvex
