// --check over a tree of many files, decided on several threads: names and
// messages come in the order of the walk, the same on every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteBytes;

TEST(CheckMany, NamesAndMessagesFollowTheWalk) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::string out;
  std::string err;
  // f000 ... f239 in byte order, each fifth a folder of its own files, which
  // the walk takes where its name stands. Files of all three verdicts, and
  // some large enough to take longer than their neighbours.
  const auto lay = [&](const std::string& name, int k) {
    const std::string path = "tree/" + name;
    switch (k % 3) {
      case 0:
        WriteBytes(folder.path() / path,
                   k % 7 == 0 ? std::string(1 << 20, 'x') + "\n\tx\n" : "int f();\n\treturn 0;\n");
        out += path + '\n';
        err += "olvex: " + path + ": would be converted\n";
        break;
      case 1:
        WriteBytes(folder.path() / path, "done\r\n");
        err += "olvex: " + path + ": skipped (nothing to change)\n";
        break;
      default:
        WriteBytes(folder.path() / path, std::string("\x01\x02", 2));
        err += "olvex: " + path + ": skipped (not text)\n";
    }
  };
  for (int i = 0; i < 240; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", i);
    if (i % 5 == 2) {
      fs::create_directories(folder.path() / "tree" / name);
      for (int j = 0; j < 4; ++j) lay(std::string(name) + "/g" + std::to_string(j), i + j);
    } else {
      fs::create_directories(folder.path() / "tree");
      lay(name, i);
    }
  }
  for (int run = 0; run < 3; ++run) {
    const auto result =
        RunProcess(OLVEX_EXE, {"--check", "-v", "-r", "tree"}, "", folder.path().string());
    EXPECT_EQ(result.exit_code, 1);
    ASSERT_EQ(result.out, out);
    ASSERT_EQ(result.err, err);
  }
}

}  // namespace
}  // namespace olvex
