// A second run, and what a walk takes: the mark each written file carries,
// the files a walk leaves alone, folders, names and links, --diff through
// patch, and the command's words, each through the built command.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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
constexpr std::string_view kTwice = "if (x)\r\n\t\t\t\treturn;\r\n";

std::string Summary(int count, bool rw = false) {
  return std::to_string(count) + " 個のファイルを変換しました。" +
         (rw ? "\n書き込み禁止ファイルは、拡張子 rw になっています。" : "") + "\n";
}

bool KeepsUserAttributes(const fs::path& folder) {
  const fs::path probe = folder / ".probe";
  WriteBytes(probe, "");
  const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class SecondRun : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return RunProcess(OLVEX_EXE, arguments, input, folder_.path().string());
  }
  // A new file each time: one written over in place keeps its mark.
  fs::path Lay(const std::string& name, std::string_view bytes) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    fs::remove(path);
    WriteBytes(path, bytes);
    return path;
  }
  std::string Read(const std::string& name) { return ReadBytes(folder_ / name); }
  int Shell(const std::string& command) {
    return std::system(("cd '" + folder_.path().string() + "' && " + command).c_str());
  }

  TempFolder folder_;
};

// The mark guards later runs: they leave the file alone, whatever was
// edited in it since, unless --again; a file saved by rename has no mark.
TEST_F(SecondRun, AMarkedFileIsLeftAloneUntilAgainOrASaveByRename) {
  if (!KeepsUserAttributes(folder_.path())) GTEST_SKIP() << "no user attributes here";
  struct Step {
    const char* title;
    std::string edit;  // a shell command run in the folder first
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
    std::string content;  // of a.txt afterwards
  };
  const std::string appended = std::string(kConverted) + "\tmore\n";
  const Step steps[] = {
      {"first run",
       "",
       {"-y", "-v", "a.txt"},
       0,
       Summary(1),
       "olvex: a.txt: converted\n",
       std::string(kConverted)},
      {"second run",
       "",
       {"-y", "-v", "a.txt"},
       0,
       Summary(0),
       "olvex: a.txt: skipped (converted by olvex before)\n",
       std::string(kConverted)},
      {"check after a run", "", {"--check", "a.txt"}, 0, "", "", std::string(kConverted)},
      {"diff after a run", "", {"--diff", "a.txt"}, 0, "", "", std::string(kConverted)},
      {"edited in place",
       "printf '\\tmore\\n' >> a.txt",
       {"-y", "a.txt"},
       0,
       Summary(0),
       "",
       appended},
      {"sed -i saves by rename",
       "sed -i 's/more/less/' a.txt",
       {"-y", "a.txt"},
       0,
       Summary(1),
       "",
       std::string(kTwice) + "\t\tless\r\n"},
      {"check --again lists it",
       "",
       {"--check", "--again", "a.txt"},
       1,
       "a.txt\n",
       "",
       std::string(kTwice) + "\t\tless\r\n"},
  };
  Lay("a.txt", kNeedsChange);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.title);
    if (!step.edit.empty()) {
      ASSERT_EQ(Shell(step.edit), 0);
    }
    const ProcessResult r = Run(step.arguments);
    EXPECT_EQ(r.exit_code, step.exit_code) << r.err;
    EXPECT_EQ(r.out, step.out);
    EXPECT_EQ(r.err, step.err);
    EXPECT_EQ(Read("a.txt"), step.content);
  }
  // --again converts anyway, and marks again.
  Lay("b.txt", kNeedsChange);
  EXPECT_EQ(Run({"-y", "b.txt"}).exit_code, 0);
  EXPECT_EQ(Run({"-y", "--again", "b.txt"}).out, Summary(1));
  EXPECT_EQ(Read("b.txt"), kTwice);
  EXPECT_GT(::getxattr((folder_ / "b.txt").c_str(), "user.olvex", nullptr, 0), 0);
}

// A write-protected file's NAME.rw is marked; a walk after the run takes
// neither again.
TEST_F(SecondRun, AWalkRunTwiceConvertsNothingTheSecondTime) {
  if (!KeepsUserAttributes(folder_.path())) GTEST_SKIP() << "no user attributes here";
  Lay("tree/a.txt", kNeedsChange);
  Lay("tree/sub/b.c", kNeedsChange);
  const fs::path locked = Lay("tree/locked.txt", kNeedsChange);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const ProcessResult first = Run({"-y", "-r", "tree"});
  EXPECT_EQ(first.out, Summary(3, true));
  const ProcessResult second = Run({"-y", "-r", "tree"});
  // The write-protected file itself carries no mark, but its NAME.rw does:
  // neither is written again.
  EXPECT_EQ(second.out, Summary(0));
  EXPECT_EQ(Read("tree/a.txt"), kConverted);
  EXPECT_EQ(Read("tree/sub/b.c"), kConverted);
  EXPECT_EQ(Read("tree/locked.txt.rw"), kConverted);
  const ProcessResult check = Run({"--check", "-r", "tree"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
}

// The user works in NAME.rw after the first run: a later run, the drop or
// the check, leaves it to them unless --again; a NAME.rw without the mark
// (saved by rename) is written as before.
TEST_F(SecondRun, AMarkedNameRwKeepsTheUsersEditsUntilAgain) {
  if (!KeepsUserAttributes(folder_.path())) GTEST_SKIP() << "no user attributes here";
  struct Case {
    const char* title;
    std::string edit;  // a shell command run in the folder after the first run
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
    std::string rw;  // r.c.rw afterwards
  };
  const std::string append = "printf 'my edit\\n' >> r.c.rw";
  const std::string edited = std::string(kConverted) + "my edit\n";
  const Case cases[] = {
      {"the drop",
       append,
       {"-y", "-v", "r.c"},
       0,
       Summary(0),
       "olvex: r.c: skipped (converted by olvex before)\n",
       edited},
      {"the check", append, {"--check", "r.c"}, 0, "", "", edited},
      {"the check with --diff", append, {"--diff", "r.c"}, 0, "", "", edited},
      {"the check --again", append, {"--check", "--again", "r.c"}, 1, "r.c\n", "", edited},
      {"the drop --again",
       append,
       {"-y", "--again", "r.c"},
       0,
       Summary(1, true),
       "",
       std::string(kConverted)},
      {"saved by rename",
       "sed -i 's/x/y/' r.c.rw",
       {"-y", "r.c"},
       0,
       Summary(1, true),
       "",
       std::string(kConverted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(folder_ / "r.c.rw");
    const fs::path source = Lay("r.c", kNeedsChange);
    ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
    ASSERT_EQ(Run({"-y", "-q", "r.c"}).exit_code, 0);
    ASSERT_EQ(Read("r.c.rw"), kConverted);
    ASSERT_EQ(Shell(c.edit), 0);
    const ProcessResult r = Run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Read("r.c.rw"), c.rw);
  }
}

// Where the file system keeps no extended attributes nothing is marked, a
// second run converts again, and -v says so once per folder.
TEST_F(SecondRun, WithoutAttributesNothingIsMarkedAndVerboseSaysSo) {
  const fs::path mount = folder_ / "ramfs";
  fs::create_directory(mount);
  if (::geteuid() != 0 || ::mount("ramfs", mount.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a ramfs here (needs root): " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount};
  ASSERT_FALSE(KeepsUserAttributes(mount));
  Lay("ramfs/a.txt", kNeedsChange);
  Lay("ramfs/b.txt", kNeedsChange);
  const std::string told =
      "olvex: ramfs: keeps no mark of the conversion (Operation not supported); a later run "
      "would convert its files again\n";
  const ProcessResult first = Run({"-y", "-v", "ramfs/a.txt", "ramfs/b.txt"});
  EXPECT_EQ(first.out, Summary(2));
  EXPECT_EQ(first.err,
            "olvex: ramfs/a.txt: converted\n" + told + "olvex: ramfs/b.txt: converted\n");
  const ProcessResult quiet = Run({"-y", "ramfs/a.txt"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Read("ramfs/a.txt"), kTwice);
}

// Inside a git work tree a walk takes what git does not ignore, and leaves
// alone each file whose meaning the conversion changes; --no-ignore and
// --include take them, and a file named is converted as it is.
TEST_F(SecondRun, AWalkLeavesAloneWhatGitIgnoresAndWhatTheConversionBreaks) {
  if (!HaveProgram("git")) GTEST_SKIP() << "no git";
  ASSERT_EQ(Shell("git init -q ."), 0);
  Lay(".gitignore", "build/\n*.log\n");
  Lay(".gitattributes", "keep.txt eol=lf\ndata.txt binary\nflat.txt -text\n");
  const char* const kAll[] = {
      "a.c",      "build/gen.c", "build/sub/deep.c", "out.log",     "c.yml",    "d.yaml",
      "Makefile", "makefile",    "GNUmakefile",      "Makefile.am", "x.mk",     "s.py",
      "keep.txt", "data.txt",    "flat.txt",         "sub/run",     "sub/b.txt"};
  for (const char* name : kAll)
    Lay(name, name == std::string("sub/run") ? "#!/bin/sh\n\tx\n" : kNeedsChange);
  // The ignore and attribute files are plain text, taken like any other.
  const std::string own = "./.gitattributes\n./.gitignore\n";
  const std::string taken = own + "./a.c\n./sub/b.txt\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"--check", "-r", "."}, taken},
      {{"--check", "-r", "--no-ignore", "."},
       own + "./a.c\n./build/gen.c\n./build/sub/deep.c\n./out.log\n./sub/b.txt\n"},
      {{"--check", "-r", "--include", "*.yml", "--include", "*.c", "."}, "./a.c\n./c.yml\n"},
      {{"--check", "-r", "--include", "*", "."},
       "./.gitattributes\n./.gitignore\n./GNUmakefile\n./Makefile\n./Makefile.am\n./a.c\n./"
       "c.yml\n./d.yaml\n"
       "./data.txt\n./flat.txt\n./keep.txt\n./makefile\n./s.py\n./sub/b.txt\n./sub/run\n"
       "./x.mk\n"},
      // A folder git ignores, named: what is in it is taken.
      {{"--check", "-r", "build"}, "build/gen.c\nbuild/sub/deep.c\n"},
      // git lists nothing below an ignored folder: it is taken all the same.
      {{"--check", "-r", "build/sub"}, "build/sub/deep.c\n"},
      // Named, each is converted as before.
      {{"--check", "c.yml", "Makefile", "s.py", "sub/run", "keep.txt", "build/gen.c"},
       "c.yml\nMakefile\ns.py\nsub/run\nkeep.txt\nbuild/gen.c\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = Run(c.arguments);
    const std::string& out = r.out;
    EXPECT_EQ(out, c.out) << r.err;
  }
  // -v tells each left alone, and why.
  ASSERT_EQ(::mkfifo((folder_ / "sub/fifo").c_str(), 0644), 0);
  const ProcessResult told = Run({"--check", "-r", "-v", "."});
  for (const char* line :
       {"olvex: ./build: left alone (ignored by git)\n",
        "olvex: ./out.log: left alone (ignored by git)\n",
        "olvex: ./c.yml: left alone (YAML; --include converts it)\n",
        "olvex: ./x.mk: left alone (a Makefile; --include converts it)\n",
        "olvex: ./s.py: left alone (Python; --include converts it)\n",
        "olvex: ./sub/run: left alone (a script that starts with #!; --include converts it)\n",
        "olvex: ./keep.txt: left alone (.gitattributes: eol=lf; --include converts it)\n",
        "olvex: ./data.txt: left alone (.gitattributes: -text; --include converts it)\n",
        "olvex: ./flat.txt: left alone (.gitattributes: -text; --include converts it)\n",
        "olvex: ./sub/fifo: left alone (not a regular file)\n"}) {
    EXPECT_NE(told.err.find(line), std::string::npos) << line << told.err;
  }
  // The drop takes what the check listed, nothing else.
  EXPECT_EQ(Run({"-y", "-r", "."}).exit_code, 0);
  EXPECT_EQ(Read("a.c"), kConverted);
  for (const char* name : kAll) {
    if (std::string(name) == "a.c" || std::string(name) == "sub/b.txt") {
      EXPECT_EQ(Read(name), kConverted) << name;
      continue;
    }
    EXPECT_NE(Read(name), kConverted) << name;
  }
}

// A folder named without -r is told; in --check it fails the run. The name
// rules take files, not folders: one that leaves the folder's name out still
// leaves the folder to be told.
TEST_F(SecondRun, AFolderWithoutRecursiveIsToldAndFailsACheck) {
  Lay("dir/a.txt", kNeedsChange);
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
  };
  const Case cases[] = {{{"-y", "dir"}, 0},
                        {{"--check", "dir"}, 3},
                        {{"--diff", "dir"}, 3},
                        {{"-y", "--include=*.txt", "dir"}, 0},
                        {{"--check", "--exclude=dir", "dir"}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const ProcessResult r = Run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "olvex: dir: a folder; -r walks it\n");
  }
  EXPECT_EQ(Read("dir/a.txt"), kNeedsChange);
}

// --check counts a file once, however many names lead to it, as the drop
// does; "-" in a list is the file of that name.
TEST_F(SecondRun, ACheckCountsAFileOnceAndTakesDashInAListAsAName) {
  Lay("a.txt", kNeedsChange);
  fs::create_symlink("a.txt", folder_ / "link.txt");
  fs::create_hard_link(folder_ / "a.txt", folder_ / "hard.txt");
  Lay("-", kNeedsChange);
  Lay("list", std::string("-\0a.txt\0", 8));
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      // A link to a file met before is a repeat; another hard link is a
      // name of its own, converted as such by the drop too.
      {{"--check", "a.txt", "link.txt", "hard.txt"}, "", 1, "a.txt\nhard.txt\n"},
      {{"--check", "link.txt", "a.txt"}, "", 1, "link.txt\n"},
      {{"--check", "-0", "--files-from", "-"}, std::string("-\0", 2), 1, std::string("./-\0", 4)},
      {{"--check", "-0", "--files-from", "list"}, "", 1, std::string("./-\0a.txt\0", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const ProcessResult r = Run(c.arguments, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const ProcessResult drop = Run({"-y", "-0", "--files-from", "list"});
  EXPECT_EQ(drop.out, Summary(2));
  EXPECT_EQ(Read("-"), kConverted);

  // The drop converts as many as --check listed.
  Lay("b.txt", kNeedsChange);
  fs::create_symlink("b.txt", folder_ / "link-b.txt");
  fs::create_hard_link(folder_ / "b.txt", folder_ / "hard-b.txt");
  const ProcessResult check = Run({"--check", "b.txt", "link-b.txt", "hard-b.txt"});
  EXPECT_EQ(check.out, "b.txt\nhard-b.txt\n");
  const ProcessResult links = Run({"-y", "b.txt", "link-b.txt", "hard-b.txt"});
  EXPECT_EQ(links.out, Summary(2)) << links.err;
}

// patch applied to the old file gives the drop's bytes exactly.
TEST_F(SecondRun, TheDiffThroughPatchGivesTheDropsBytes) {
  if (!HaveProgram("patch")) GTEST_SKIP() << "no patch";
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += (i % 50 == 7 ? "\tline\r\n" : "plain line\r\n");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lf.txt", std::string(kNeedsChange)},
      {"crlf-tabs.txt", "a\r\n\tb\r\n        c\r\n"},
      {"no-last-end.txt", "x\n\ty"},
      {"lone-cr.txt", "a\rb\n\tc\n"},
      {"sparse.txt", long_text},
      {"japanese.txt", "\xe6\x97\xa5\xe6\x9c\xac\n\t\xe8\xaa\x9e\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lay(c.name, c.bytes);
    Lay(std::string(c.name) + ".old", c.bytes);
    const ProcessResult diff = Run({"--diff", c.name});
    EXPECT_EQ(diff.exit_code, 1) << diff.err;
    EXPECT_EQ(diff.out.find('\x1b'), std::string::npos);  // no colour off a terminal
    Lay("change.diff", diff.out);
    ASSERT_EQ(
        Shell("patch -s -o " + std::string(c.name) + ".patched " + c.name + ".old < change.diff"),
        0)
        << diff.out;
    EXPECT_EQ(Run({"-y", c.name}).exit_code, 0);
    EXPECT_EQ(Read(std::string(c.name) + ".patched"), Read(c.name));
    EXPECT_NE(Read(c.name), c.bytes);
  }
  // Colour when asked, as git shows it.
  Lay("c.txt", kNeedsChange);
  const ProcessResult color = Run({"--diff", "--color=always", "c.txt"});
  EXPECT_NE(color.out.find("\x1b[32m+if (x)\x1b[7m^M\x1b[m\n"), std::string::npos) << color.out;
  EXPECT_EQ(Run({"--diff", "--col=never", "c.txt"}).out.find('\x1b'), std::string::npos);
}

// Every message on standard error starts "olvex: "; the question gives the
// count on a line of its own; a cancel says that nothing was changed.
TEST_F(SecondRun, EveryMessageStartsWithTheCommandsName) {
  Lay("a.txt", kNeedsChange);
  Lay("b.txt", kNeedsChange);
  fs::create_directory(folder_ / "dir");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0644), 0);
  const std::vector<std::string> runs[] = {
      {"-y", "-v", "a.txt", "missing", "dir", "fifo"},
      {"--check", "-v", "b.txt", "missing", "dir", "fifo"},
      {"--diff", "-v", "b.txt", "missing"},
      {"--files-from", "no-list"},
      {"--frob"},
      {"--check=yes", "a.txt"},
  };
  for (const auto& arguments : runs) {
    SCOPED_TRACE(arguments[0]);
    const ProcessResult r = Run(arguments);
    std::istringstream lines(r.err);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("usage:") || line.starts_with("       olvex")) continue;
      EXPECT_TRUE(line.starts_with("olvex: ")) << line;
      ++count;
    }
    EXPECT_GT(count, 0);
  }
  const ProcessResult cancel = Run({"b.txt", "dir"}, "n\n");
  EXPECT_EQ(cancel.exit_code, 1);
  EXPECT_TRUE(cancel.err.starts_with("olvex: 2 files\n")) << cancel.err;
  EXPECT_TRUE(cancel.err.ends_with("[y/N] olvex: cancelled; nothing was changed\n")) << cancel.err;
  EXPECT_EQ(Read("b.txt"), kNeedsChange);
}

// The Japanese texts come in the locale's encoding.
TEST_F(SecondRun, TheTextsFollowTheLocalesEncoding) {
  if (std::system("locale -a 2>/dev/null | grep -qi '^ja_JP.sjis$'") != 0) {
    GTEST_SKIP() << "no ja_JP.SJIS locale (localedef -f SHIFT_JIS -i ja_JP ja_JP.SJIS makes one)";
  }
  Lay("a.txt", kNeedsChange);
  const ProcessResult r = RunProcess("/usr/bin/env", {"LC_ALL=ja_JP.SJIS", OLVEX_EXE, "a.txt"},
                                     "y\n", folder_.path().string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "1 個のファイルを変換しました。" in Shift_JIS.
  EXPECT_EQ(r.out,
            "1 \x8c\xc2\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x95\xcf\x8a\xb7\x82\xb5\x82"
            "\xdc\x82\xb5\x82\xbd\x81\x42\n");
  EXPECT_EQ(r.err.find("\xe3\x83"), std::string::npos) << "UTF-8 left in the question";
}

}  // namespace
}  // namespace olvex
