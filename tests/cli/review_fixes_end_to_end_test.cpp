// What the command does where its surroundings are unusual: a standard
// output closed by the caller, too little memory for a --diff, git
// variables left by a hook, names that patch must read, nested
// repositories; each through the built command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::ReadBytes;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteBytes;

constexpr std::string_view kNeedsChange = "if (x)\n\treturn;\n";
constexpr std::string_view kConverted = "if (x)\r\n\t\treturn;\r\n";

class Surroundings : public ::testing::Test {
 protected:
  // Runs `script` in the folder with sh, the command as "$0".
  ProcessResult Shell(const std::string& script, const std::string& input = "") {
    return RunProcess("/bin/sh", {"-c", script, OLVEX_EXE}, input, folder_.path().string());
  }
  fs::path Lay(const std::string& name, std::string_view bytes) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, bytes);
    return path;
  }
  std::string Read(const std::string& name) { return ReadBytes(folder_ / name); }

  TempFolder folder_;
};

// With standard output closed the filter's text and the check's list have
// nowhere to go: that fails, before anything is read, and is never success.
TEST_F(Surroundings, AClosedStandardOutputFailsTheFilterAndTheCheck) {
  Lay("a.c", kNeedsChange);
  for (const char* script : {"\"$0\" - >&-", "\"$0\" --check a.c >&-",
                             "\"$0\" --check --diff a.c >&-", "\"$0\" --check -r . >&-"}) {
    SCOPED_TRACE(script);
    const ProcessResult result = Shell(script, std::string(kNeedsChange));
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, "olvex: standard output: Bad file descriptor\n");
  }
  EXPECT_EQ(Read("a.c"), kNeedsChange);
}

// --diff holds a file and its conversion: one too large for the memory
// left fails on its own, told, and the other entries are still checked,
// one entry alone (no workers) or several.
TEST_F(Surroundings, ACheckShortOfMemoryFailsThatFileAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  std::string big;
  for (int i = 0; i < 1'000'000; ++i) big += "\tint x = 1;  /* a line */\n";
  Lay("big.c", big);
  Lay("a.c", kNeedsChange);
  for (const char* entries : {"big.c", "big.c a.c"}) {
    SCOPED_TRACE(entries);
    const ProcessResult result =
        Shell(std::string("ulimit -v 120000; exec \"$0\" --check --diff ") + entries);
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_EQ(result.err, "olvex: big.c: cannot read: Cannot allocate memory\n");
    EXPECT_EQ(result.out.find("big.c"), std::string::npos);
    EXPECT_EQ(result.out.find("+++ a.c") != std::string::npos, std::string(entries) == "big.c a.c");
  }
#endif
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// patch, given the diff alone, finds each file by the name in its header
// and makes the drop's bytes, whatever the name holds.
TEST_F(Surroundings, PatchFindsEveryFileByItsNameInTheDiff) {
  if (!HaveProgram("patch")) GTEST_SKIP() << "no patch";
  const std::vector<std::string> names = {"plain.c",
                                          "back\\slash.c",
                                          "a space.c",
                                          "two  spaces .c",
                                          "tab\there.c",
                                          "quote\"d.c",
                                          "\xe6\x97\xa5\xe6\x9c\xac.c",
                                          "\xe6\x97\xa5 \xe6\x9c\xac.c",
                                          "new\nline.c",
                                          "esc\x1b[2J.c"};
  std::string entries;
  for (const std::string& name : names) {
    Lay("old/" + name, kNeedsChange);
    entries += " '" + name + "'";
  }
  const ProcessResult diff =
      Shell("cd old && \"$0\" --check --diff" + entries + " > ../change.diff");
  ASSERT_EQ(diff.exit_code, 1) << diff.err;
  const ProcessResult patched = Shell("cd old && patch -s -p0 < ../change.diff");
  ASSERT_EQ(patched.exit_code, 0) << patched.out << patched.err;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read("old/" + name), kConverted);
  }
}

// A git hook runs with GIT_DIR, GIT_INDEX_FILE and the like set for its own
// repository: the walk's questions are about the folder walked, and git
// answers them for that folder's repository.
TEST_F(Surroundings, AWalkInAGitHookAsksTheFoldersOwnRepository) {
  if (!HaveProgram("git")) GTEST_SKIP() << "no git";
  Lay("src/a.c", kNeedsChange);
  Lay("src/build/made.c", kNeedsChange);
  Lay(".gitignore", "build/\n");
  Lay("elsewhere/.keep", "");
  ASSERT_EQ(Shell("git init -q . && git init -q elsewhere/other").exit_code, 0);
  for (const char* variables :
       {"GIT_DIR=.git", "GIT_DIR=elsewhere/other/.git GIT_WORK_TREE=elsewhere/other",
        "GIT_INDEX_FILE=.git/nothing-here", "GIT_OBJECT_DIRECTORY=/nowhere GIT_PREFIX=src/",
        "GIT_COMMON_DIR=/nowhere"}) {
    SCOPED_TRACE(variables);
    const ProcessResult result =
        Shell(std::string("export ") + variables + "; \"$0\" --check -r src");
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.out, "src/a.c\n");
    EXPECT_EQ(result.err, "");
  }
}

// A clone or a submodule inside the tree walked has its own .gitignore and
// .gitattributes, which its own git applies; a submodule's ".git" file,
// which points at its history, is never taken, nor anything ignored by
// the repository around it.
TEST_F(Surroundings, ANestedRepositoryIsSelectedByItsOwnRules) {
  if (!HaveProgram("git")) GTEST_SKIP() << "no git";
  Lay("top.c", kNeedsChange);
  Lay(".gitignore", "out/\n");
  Lay("out/lib/.keep", "");
  Lay("clone/a.c", kNeedsChange);
  Lay("clone/gen/made.c", kNeedsChange);
  Lay("clone/.gitignore", "gen/\n");
  Lay("clone/kept.c", kNeedsChange);
  Lay("clone/.gitattributes", "kept.c -text\n");
  Lay("module/b.c", kNeedsChange);
  Lay("module/gen/made.c", kNeedsChange);
  Lay("module/.gitignore", "gen/\n");
  Lay("out/lib/ignored.c", kNeedsChange);
  ASSERT_EQ(Shell("git init -q . && git init -q clone && git init -q out/lib && mkdir .git/modules"
                  " && git init -q --separate-git-dir=\"$PWD/.git/modules/module\" module")
                .exit_code,
            0);
  const ProcessResult result = Shell("\"$0\" --check -r .");
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out,
            "./.gitignore\n./clone/.gitattributes\n./clone/.gitignore\n./clone/a.c\n"
            "./module/.gitignore\n./module/b.c\n./top.c\n");
  EXPECT_EQ(result.err, "");
  const std::string gitlink = Read("module/.git");
  ASSERT_EQ(Shell("\"$0\" -y -q -r .").exit_code, 0);
  EXPECT_EQ(Read("module/.git"), gitlink);
  EXPECT_EQ(Read("module/gen/made.c"), kNeedsChange);
  EXPECT_EQ(Read("clone/gen/made.c"), kNeedsChange);
  EXPECT_EQ(Read("clone/kept.c"), kNeedsChange);
  EXPECT_EQ(Read("module/b.c"), kConverted);
}

// A name the user gave and the options leave out is told with -v, in the
// drop and the check alike, and is left as it was.
TEST_F(Surroundings, ANamedEntryTheOptionsLeaveOutIsToldWithVerbose) {
  Lay("a.c", kNeedsChange);
  Lay("b.h", kNeedsChange);
  Lay("gen/c.c", kNeedsChange);
  struct Case {
    const char* arguments;
    const char* told;
  } const cases[] = {
      {"--include='*.h' a.c b.h", "olvex: a.c: left out by --include and --exclude\n"},
      {"--exclude='*.c' a.c b.h", "olvex: a.c: left out by --include and --exclude\n"},
      {"-r --exclude-dir=gen gen b.h", "olvex: gen: left out by --exclude-dir\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--check", "-y"}) {
      SCOPED_TRACE(std::string(mode) + " " + c.arguments);
      const ProcessResult quiet = Shell(std::string("\"$0\" ") + mode + " " + c.arguments);
      EXPECT_EQ(quiet.err.find("left out"), std::string::npos) << quiet.err;
      const ProcessResult told = Shell(std::string("\"$0\" -v ") + mode + " " + c.arguments);
      EXPECT_NE(told.err.find(c.told), std::string::npos) << told.err;
      EXPECT_EQ(Read("a.c"), kNeedsChange);
      EXPECT_EQ(Read("gen/c.c"), kNeedsChange);
      Lay("b.h", kNeedsChange);
    }
  }
}

// A raw 0x9b in a name starts a control sequence on a terminal of an 8-bit
// codeset: every message spells it out, while a Shift_JIS name stays as it
// is.
TEST_F(Surroundings, AMessageSpellsOutARawControlByteInAName) {
  Lay("csi\x9b"
      "2J.c",
      kNeedsChange);
  Lay("\x95\\\x8e\xa6.c", kNeedsChange);  // Shift_JIS, with a '\' as a trail byte
  const ProcessResult result = Shell("\"$0\" -v --check -r .");
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("./csi\\x9b2J.c: would be converted"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("./\x95\\\\\x8e\xa6.c: would be converted"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find('\x9b'), std::string::npos) << result.err;
}

}  // namespace
}  // namespace olvex
