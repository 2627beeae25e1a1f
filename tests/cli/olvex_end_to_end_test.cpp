// The olvex command on real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/drop_texts.h"
#include "tests/support/sample_texts.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

using testing::ProcessResult;
using testing::ReadBytes;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteBytes;

// The texts as a terminal shows them: plain line ends, UTF-8.
const std::string kText1 = testing::OnTerminal(testing::ExpectedConfirmation(false));
// Expected after the first text when the drop holds a write-protected file, as locked.txt is
// below; a drop of one writable file shows kText1 alone.
const std::string kText2 = testing::OnTerminal(drop_message_data::kWriteProtectedNotice.utf8);
// The answer comes from the test's input and is not echoed, so no line end follows the question:
// the first message about an entry goes on in the same line.
const std::string kPrompt = "\n[y/N] ";

// The line before the question: how many files the drop holds.
std::string Count(int count) {
  // The number is of names given, not of files found: the verbose test expects 11 with a folder
  // and a missing name among them.
  return "olvex: " + std::to_string(count) + (count == 1 ? " file\n" : " files\n");
}

// `count` takes in files converted in place and those written to a .rw name, not the skipped or
// failed ones; `rw` selects the text for a drop that wrote a .rw file.
std::string Summary(std::size_t count, bool rw = false) {
  return testing::OnTerminal(testing::ExpectedSummary(count, rw)) + "\n";
}

using testing::kNeedsChange;
using testing::kNoChange;
constexpr std::string_view kConverted = testing::kNeedsChangeConverted;

// Runs the command with the temporary folder as its working directory, so that names in arguments
// and messages can be relative. gtest builds a new fixture for each test, and with it a new
// folder.
class Olvex : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without a
  // folder.
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    ProcessResult result = RunProcess(OLVEX_EXE, arguments, input, folder_.path().string());
    // Not a terminal: no progress line, and no CR of the texts gets through.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
    return result;
  }
  std::filesystem::path Lay(const std::string& name, std::string_view bytes) {
    // A new file each time: one written over in place keeps the mark of an
    // earlier run, which leaves it alone then.
    std::filesystem::remove(folder_ / name);
    return folder_.Write(name, bytes);
  }
  std::string Read(const std::string& name) { return ReadBytes(folder_ / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(folder_ / name); }

  TempFolder folder_;
};

TEST_F(Olvex, OnlyYesOnStandardInputConverts) {
  struct Case {
    const char* input;
    bool ok;
  };
  // Letter case makes no difference, and the end of input closes an answer as a line end does
  // ("Yes"). The first line decides: "no\ny\n" is a refusal although a yes follows, and an empty
  // answer is one too.
  const Case cases[] = {{"y\n", true}, {"YES\n", true}, {"Yes", true},     {"n\n", false},
                        {"", false},   {"\n", false},   {"yess\n", false}, {"no\ny\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Lay("a.txt", kNeedsChange);
    const ProcessResult r = Run({"a.txt"}, c.input);
    // Compares the beginning alone, which is the same for every answer, so that one check serves
    // both outcomes.
    EXPECT_TRUE(r.err.starts_with(Count(1) + kText1 + kPrompt)) << r.err;
    if (c.ok) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, Summary(1));
      EXPECT_EQ(Read("a.txt"), kConverted);
    } else {
      // A refusal has a status of its own: 1, against 2 for a usage error and 3 for an entry that
      // failed.
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Read("a.txt"), kNeedsChange);
    }
  }
}

TEST_F(Olvex, YesConvertsWithoutAskingOrReadingAnAnswer) {
  for (const std::string option : {"-y", "--yes"}) {
    SCOPED_TRACE(option);
    Lay("a.txt", kNeedsChange);
    Lay("b.txt", kNeedsChange);
    // The waiting "n" would refuse the drop if it were read. The empty standard error below shows
    // that neither the count nor the question was written.
    const ProcessResult r = Run({option, "a.txt", "b.txt"}, "n\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Summary(2));
    EXPECT_EQ(Read("a.txt"), kConverted);
    EXPECT_EQ(Read("b.txt"), kConverted);
  }
}

TEST_F(Olvex, ReadOnlyFileGoesToItsRwName) {
  const auto ro = Lay("locked.txt", kNeedsChange);
  // A mode without any write bit counts as read-only for root too, so the test gives the same
  // result whoever runs it.
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  Lay("open.txt", kNeedsChange);
  const ProcessResult r = Run({"locked.txt", "open.txt"}, "y\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, Count(2) + kText1 + kText2 + kPrompt);
  EXPECT_EQ(r.out, Summary(2, true));
  // The source keeps its bytes and the converted text lies beside it, while open.txt in the same
  // drop is converted in place.
  EXPECT_EQ(Read("locked.txt"), kNeedsChange);
  EXPECT_EQ(Read("locked.txt.rw"), kConverted);
  EXPECT_EQ(Read("open.txt"), kConverted);
  struct stat info {};
  ASSERT_EQ(::stat(ro.c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST_F(Olvex, VerboseTellsWhatBecameOfEachEntry) {
  Lay("a.txt", kNeedsChange);
  const auto ro = Lay("ro.txt", kNeedsChange);
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  const auto blocked = Lay("blocked.txt", kNeedsChange);
  ASSERT_EQ(::chmod(blocked.c_str(), 0444), 0);
  std::filesystem::create_directory(folder_ / "blocked.txt.rw");  // no file can take that name
  std::filesystem::create_directory(folder_ / "folder");
  // The target is relative to the folder that holds the link, so it leads to the folder made just
  // above.
  std::filesystem::create_directory_symlink("folder", folder_ / "link");
  Lay("C:\\", kNeedsChange);  // the name of a drive root, though here a file
  Lay("image.bin", "\x89PNG\x01\x02");
  Lay("same.txt", kNoChange);
  Lay("empty.txt", "");
  // Opening a FIFO for reading normally waits for a writer, and there is none here: an entry
  // opened that way before its type was known would hang the run.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0644), 0);  // not a file to convert

  const ProcessResult r = Run({"--verbose", "a.txt", "ro.txt", "blocked.txt", "folder", "link",
                               "C:\\", "image.bin", "same.txt", "missing.txt", "empty.txt", "fifo"},
                              "y\n");
  EXPECT_EQ(r.exit_code, 3);  // an entry failed
  EXPECT_EQ(r.err, Count(11) + kText1 + kText2 + kPrompt +
                       "olvex: a.txt: converted\n"
                       "olvex: ro.txt: written to ro.txt.rw\n"
                       "olvex: blocked.txt: cannot write: Is a directory\n"
                       "olvex: folder: a folder; -r walks it\n"
                       "olvex: link: a folder; -r walks it\n"
                       "olvex: C:\\\\: skipped (drive root)\n"
                       "olvex: image.bin: skipped (not text)\n"
                       "olvex: same.txt: skipped (nothing to change)\n"
                       "olvex: missing.txt: cannot read its status: No such file or directory\n"
                       "olvex: empty.txt: skipped (nothing to change)\n"
                       "olvex: fifo: not a regular file\n");
  // Two of the eleven: a.txt in place and ro.txt as ro.txt.rw, which also selects the .rw wording.
  // Files with nothing to change are not counted.
  EXPECT_EQ(r.out, Summary(2, true));
  EXPECT_EQ(Read("C:\\"), kNeedsChange);
  EXPECT_EQ(Read("blocked.txt"), kNeedsChange);

  // Without --verbose only the failures are told, and the status still says so.
  Lay("b.txt", kNeedsChange);
  // The folder is still there from the first run; b.txt is new, so that this run has something to
  // convert.
  const ProcessResult quiet = Run({"--yes", "b.txt", "missing.txt", "folder"});
  EXPECT_EQ(quiet.exit_code, 3);
  EXPECT_EQ(quiet.err,
            "olvex: missing.txt: cannot read its status: No such file or directory\n"
            "olvex: folder: a folder; -r walks it\n");
  EXPECT_EQ(quiet.out, Summary(1));
}

TEST_F(Olvex, TakesAnyPathBytes) {
  // Two levels of 200 bytes and "/deep.txt" make a relative path of 410 bytes, while each single
  // name stays within the usual limit of 255 bytes; so does the name of 250 + 4 bytes below.
  const std::string long_folder(200, 'd');
  std::filesystem::create_directories(folder_ / long_folder / long_folder);
  const std::vector<std::string> names = {
      "with space.txt",
      "new\nline.txt",
      "-dash.txt",
      "--yes",
      "bytes\xff\xfe\x81.txt",
      std::string(250, 'n') + ".txt",
      long_folder + "/" + long_folder + "/deep.txt",  // far longer than 260 bytes
      (folder_ / "absolute.txt").string(),
  };
  for (const std::string& name : names)
    WriteBytes(name.starts_with('/') ? name : (folder_ / name).string(), kNeedsChange);

  // After "--" the names "-dash.txt" and "--yes" are paths, not options.
  std::vector<std::string> arguments = {"-v", "--"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  // The answer is needed: "--yes" is a file name here, so the command still asks.
  const ProcessResult r = Run(arguments, "y\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Summary(names.size()));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytes(name.starts_with('/') ? name : (folder_ / name).string()), kConverted)
        << name;
  }
  // The line end in the name is shown as a backslash and an n, which keeps the message on one
  // line.
  EXPECT_NE(r.err.find("olvex: new\\nline.txt: converted\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nolvex: --yes: converted\n"), std::string::npos) << r.err;
}

TEST_F(Olvex, UsageErrorsExitWithTwo) {
  Lay("a.txt", kNeedsChange);
  const std::string usage =
      "usage: olvex [OPTION]... [--] PATH...\n"
      "       olvex --check [--diff] [OPTION]... [--] PATH...\n"
      "       olvex [--check] -\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // Short options are read letter by letter, so "-dash.txt" fails at its "d". In the last case
  // "--" ends the options and leaves no path behind it.
  const Case cases[] = {
      {{"-x", "a.txt"}, "olvex: unknown option '-x'\n" + usage},
      {{"--force", "a.txt"}, "olvex: unknown option '--force'\n" + usage},
      {{"-dash.txt"}, "olvex: unknown option '-d'\n" + usage},
      {{}, "olvex: no PATH given\n" + usage},
      {{"-y", "--"}, "olvex: no PATH given\n" + usage},
  };
  for (const Case& c : cases) {
    // A "y" stands ready, so a run that went on to the question in spite of the error would
    // convert a.txt, which the last check would show.
    const ProcessResult r = Run(c.arguments, "y\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Read("a.txt"), kNeedsChange);
}

TEST_F(Olvex, HelpAndVersion) {
  const ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: olvex [OPTION]... [--] PATH...\n"));
  // The last two strings are no options: they look for the section on exit statuses and its line
  // for 3.
  for (const char* option : {"--yes", "--quiet", "--verbose", "--check", "--null", "--recursive",
                             "--include", "--exclude", "--exclude-dir", "--files-from",
                             "--allow-chown", "--help", "--version", "Exit status", "  3  "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.err, "");

  const ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The literals are joined at compile time, so OLVEX_VERSION has to be defined as a string
  // literal.
  EXPECT_EQ(version.out, "olvex " OLVEX_VERSION "\n");
}

}  // namespace
}  // namespace olvex
