// The ways into the olvex command besides a list of files: --check, -r,
// --files-from and the filter, each on real files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/spill_buffer.h"
#include "tests/support/child_process.h"
#include "tests/support/drop_texts.h"
#include "tests/support/sample_texts.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ProcessResult;
using testing::ReadBytes;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteBytes;

using testing::kNeedsChange;
using testing::kNoChange;
constexpr std::string_view kConverted = testing::kNeedsChangeConverted;
const std::string kText2 = testing::OnTerminal(drop_message_data::kWriteProtectedNotice.utf8);

// Text that would change from its first line, with `last` as its last byte.
std::string LongText(std::size_t size, char last) {
  std::string text;
  text.reserve(size);
  while (text.size() + 8 < size) text += "\tint x;\n";
  text.resize(size - 1, 'x');
  return text + last;
}

// Gives each test its own folder, which is also the working directory of the command. Tests can
// therefore pass plain relative names and expect the same names in the output.
class WaysIn : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an empty folder
  // path.
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return RunProcess(OLVEX_EXE, arguments, input, folder_.path().string());
  }
  fs::path Lay(const std::string& name, std::string_view bytes) {
    // A new file each time: one written over in place keeps the mark of an
    // earlier run, which leaves it alone then.
    fs::remove(folder_ / name);
    return folder_.Write(name, bytes);
  }
  std::string Read(const std::string& name) { return ReadBytes(folder_ / name); }

  TempFolder folder_;
};

// Reads a file without touching its access time.
std::string ReadQuietly(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_NONBLOCK);
  char buffer[1 << 16];
  // The descriptor is tested before the read in the same condition, so a failed open never reaches
  // read().
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  if (fd >= 0) ::close(fd);
  return bytes;
}

// The mode, size, times and content of each of `names`; reading them
// changes none of it.
std::map<std::string, std::string> Snapshot(const fs::path& folder,
                                            const std::set<std::string>& names) {
  std::map<std::string, std::string> shot;
  for (const std::string& name : names) {
    struct stat st {};
    ::lstat((folder / name).c_str(), &st);
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
    // The change time moves even when a writer puts the mode and the other two times back.
    for (const timespec& t : {st.st_atim, st.st_mtim, st.st_ctim}) {
      state += " " + std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
    }
    if (S_ISREG(st.st_mode)) {
      // A hash keeps the map small with files of 40 MiB. Its values may be compared because both
      // snapshots are taken in this one process; std::hash promises no more than that.
      state += " " + std::to_string(std::hash<std::string>()(ReadQuietly(folder / name)));
    }
    shot[name] = state;
  }
  return shot;
}

TEST_F(WaysIn, CheckTellsWhatADropWouldChangeAndTouchesNothing) {
  Lay("needs.txt", kNeedsChange);
  Lay("same.txt", kNoChange);
  Lay("empty.txt", "");
  // The length is given because the NUL inside would otherwise end the literal after four bytes.
  Lay("image.bin", std::string("\x89PNG\0\x01", 6));
  // The change shows in the first line; the NUL two pieces later still makes
  // it a file that is not text.
  Lay("late-nul.txt", LongText(3 << 20, '\0'));
  // A last byte of 0x1A is expected to keep the file off the list too, although its first line
  // would change.
  Lay("late-eof.txt", LongText(5000, '\x1a'));
  // Large enough to be scanned in stretches at the same time: the line that
  // decides stands in the last one.
  std::string quiet;
  while (quiet.size() < (40u << 20)) quiet += "int x = 1;\r\n  y\r\nabcde\tz\r\n";
  Lay("big-same.txt", quiet);
  Lay("big-late-change.txt", quiet + "\tx\r\n");
  // The opposite order: the first line asks for a change and the very last byte rules it out, so
  // an answer given before the end would be wrong.
  Lay("big-late-nul.txt", "\tx\n" + quiet + '\0');
  const fs::path locked = Lay("locked.txt", kNeedsChange);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  fs::create_directory(folder_ / "folder");
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0644), 0);
  // Access times older than the contents, which a plain read would update.
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    // UTIME_OMIT leaves the modification time alone. With the relatime mount option a read
    // refreshes an access time that is older than the modification time, so this makes a stray
    // read visible there as well.
    const timespec old[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  }
  const std::set<std::string> names = folder_.Names();
  // Taken after the utimensat calls, since those move the change times themselves.
  const auto before = Snapshot(folder_.path(), names);

  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  };
  // Exit codes expected here: 0 for nothing to change, 1 for something listed, 2 for a bad option,
  // 3 for a failure. A failure outranks a listed file: with missing.txt and needs.txt the second
  // is still printed, yet the code is 3. With -0 each name ends in a NUL, so locked.txt and
  // needs.txt give 10 + 1 + 9 + 1 = 21 bytes.
  const Case cases[] = {
      {{"--check", "needs.txt", "same.txt", "big-late-change.txt"},
       1,
       "needs.txt\nbig-late-change.txt\n",
       ""},
      {{"--check", "same.txt", "empty.txt", "image.bin", "late-nul.txt", "late-eof.txt",
        "big-same.txt", "big-late-nul.txt"},
       0,
       "",
       ""},
      {{"--check", "-0", "locked.txt", "needs.txt"},
       1,
       std::string("locked.txt\0needs.txt\0", 21),
       ""},
      {{"--check", "-v", "locked.txt", "late-nul.txt"},
       1,
       "locked.txt\n",
       "olvex: locked.txt: would be written to locked.txt.rw\n"
       "olvex: late-nul.txt: skipped (not text)\n"},
      {{"--check", "missing.txt", "needs.txt"},
       3,
       "needs.txt\n",
       "olvex: missing.txt: cannot read its status: No such file or directory\n"},
      {{"--check", "fifo"}, 3, "", "olvex: fifo: not a regular file\n"},
      // A check that walks nothing must not pass.
      {{"--check", "folder", "same.txt"}, 3, "", "olvex: folder: a folder; -r walks it\n"},
      {{"--check", "--frob", "needs.txt"}, 2, "", "olvex: unknown option '--frob'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    // A yes waits on standard input, so a check that asked and then converted would show up in the
    // snapshot.
    const ProcessResult r = Run(c.arguments, "y\n");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    // Only the beginning is compared, so further text may follow the expected message.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_EQ(folder_.Names(), names);
  EXPECT_EQ(Snapshot(folder_.path(), names), before);
  EXPECT_TRUE(fs::is_empty(folder_ / "folder"));
}

TEST_F(WaysIn, RecursiveWalksInByteOrderAndStaysInItsTree) {
  Lay("tree/a.txt", kNeedsChange);
  Lay("tree/B.txt", kNeedsChange);
  Lay("tree/main.c", kNeedsChange);
  Lay("tree/same.txt", kNoChange);
  // Files under .git and .hg need the change as well, but no expected list holds them and the drop
  // below must leave them as they are.
  Lay("tree/sub/.git/config", kNeedsChange);  // below the root: no work tree for git
  Lay("tree/sub/.hg/store", kNeedsChange);
  Lay("tree/sub/build/gen.txt", kNeedsChange);
  const fs::path locked = Lay("tree/sub/locked.txt", kNeedsChange);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  Lay("outside/far.txt", kNeedsChange);
  fs::create_directory_symlink("../outside", folder_ / "tree/sub/away");
  // Leads to tree/a.txt, which would be listed a second time under this name if the walk followed
  // it.
  fs::create_symlink("../a.txt", folder_ / "tree/sub/to-a.txt");
  // Met during a walk, a fifo is passed over and the exit code stays 1; named as an argument, as
  // in the test above, it is an error with code 3.
  ASSERT_EQ(::mkfifo((folder_ / "tree/pipe").c_str(), 0644), 0);

  // Links are not followed, to files or folders alike.
  const std::string all =
      "tree/B.txt\ntree/a.txt\ntree/main.c\ntree/sub/build/gen.txt\ntree/sub/locked.txt\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // Byte order puts B (0x42) before a (0x61). In the row with both patterns a.txt matches each of
  // them and is kept; main.c matches neither and is kept too, whereas a lone --include drops what
  // it does not match. The last two rows show that exclusions also apply to names given on the
  // command line: tree/sub is not walked and tree/a.txt is not listed.
  const Case cases[] = {
      {{"--check", "-r", "tree"}, all},
      {{"--check", "--recursive", "tree/"}, all},
      {{"--check", "-r", "--include", "*.c", "tree"}, "tree/main.c\n"},
      {{"--check", "-r", "--exclude", "*.txt", "--include", "a*", "tree"},
       "tree/a.txt\ntree/main.c\n"},
      {{"--check", "-r", "--exclude-dir", "bui*", "--exclude=to-*", "tree"},
       "tree/B.txt\ntree/a.txt\ntree/main.c\ntree/sub/locked.txt\n"},
      {{"--check", "-r", "--exclude-dir", "sub", "tree/sub", "tree/a.txt"}, "tree/a.txt\n"},
      {{"--check", "-r", "--exclude", "tree/a.txt", "tree/a.txt", "tree/B.txt"}, "tree/B.txt\n"},
  };
  // These checks have to come before the drop, which converts the files they list.
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProcessResult r = Run(c.arguments);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.out.empty() ? 0 : 1) << r.err;
  }

  // The drop asks about the write-protected file found inside a folder, and
  // converts what --check listed, nothing else.
  const ProcessResult r = Run({"-r", "tree"}, "y\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(kText2), std::string::npos) << r.err;
  // The write-protected file gets its converted text in a new file beside it, with .rw added to
  // the name.
  EXPECT_EQ(Read("tree/sub/locked.txt.rw"), kConverted);
  EXPECT_EQ(Read("tree/sub/build/gen.txt"), kConverted);
  EXPECT_EQ(Read("tree/sub/.git/config"), kNeedsChange);
  EXPECT_EQ(Read("tree/sub/.hg/store"), kNeedsChange);
  EXPECT_EQ(Read("outside/far.txt"), kNeedsChange);
  EXPECT_TRUE(fs::is_symlink(folder_ / "tree/sub/away"));
}

TEST_F(WaysIn, FilesFromTakesAnyNameAndAsksOnTheTerminal) {
  // Each name breaks a simpler reading: by words, by lines, or as an option.
  const std::vector<std::string> names = {"with space.txt", "new\nline.txt", "-dash.txt", "--yes"};
  std::string nul_list;
  for (const std::string& name : names) {
    Lay(name, kNeedsChange);
    // The NUL is appended as a character; as part of a literal it would be lost. The expected
    // output repeats these bytes: 14 + 12 + 9 + 5 for the names and 4 NULs make 44.
    nul_list += name + '\0';
  }
  // The empty line in the middle is expected to be skipped, not taken as a name.
  Lay("list.txt", "with space.txt\n\n-dash.txt\n");
  const std::string all_out = std::string("with space.txt\0new\nline.txt\0-dash.txt\0--yes\0", 44);

  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int exit_code;
    std::string out;
    std::string err_part;
  };
  const Case cases[] = {
      {{"--check", "-0", "--files-from", "-"}, nul_list, 1, all_out, ""},
      {{"--check", "--files-from=list.txt"}, "", 1, "with space.txt\n-dash.txt\n", ""},
      {{"--check", "--files-from", "missing.list"},
       "",
       3,
       "",
       "missing.list: cannot read the list"},
      // The list holds the answer's place: with no terminal to ask on, no.
      {{"-0", "--files-from", "-"}, nul_list, 1, "", "use --yes"},
      {{"--files-from", "missing.list", "-y"}, "", 3, "", "missing.list: cannot read the list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ProcessResult r = Run(c.arguments, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  // None of the runs so far may have written anything. The refused one had a file called --yes in
  // its list; taken as the option, it would have let that run convert all four.
  for (const std::string& name : names) EXPECT_EQ(Read(name), kNeedsChange) << name;

  // The same list as in the refused run, now with the answer given by option, so nothing has to be
  // asked.
  const ProcessResult r = Run({"--yes", "-q", "-0", "--files-from", "-"}, nul_list);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const std::string& name : names) EXPECT_EQ(Read(name), kConverted) << name;
}

TEST_F(WaysIn, FilterConvertsOnlyWhatADropWould) {
  // Separate from the working folder, so that whatever is found in it was put there as a temporary
  // file.
  const TempFolder spill;
  const std::string env = "TMPDIR=" + spill.path().string();
  // One MiB more than the buffer keeps in memory, with the deciding byte at the very end: the
  // original must come out whole, though its first line would change.
  const std::string big_nul = LongText(SpillBuffer::kMemoryLimit + (1 << 20), '\0');
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    int exit_code;
    std::string out;
  };
  // Input that is not to be converted must come out byte for byte, with exit code 0, since a
  // filter has to pass on something. With --check the text itself is not printed, just the name
  // "-" if it would change.
  const Case cases[] = {
      {"needs a change", {"-"}, std::string(kNeedsChange), 0, std::string(kConverted)},
      {"needs none", {"-"}, std::string(kNoChange), 0, std::string(kNoChange)},
      {"empty", {"-"}, "", 0, ""},
      {"not text", {"-"}, "\x89PNG\x01\x02\tx\n", 0, "\x89PNG\x01\x02\tx\n"},
      {"last byte 0x1A", {"-"}, LongText(5000, '\x1a'), 0, LongText(5000, '\x1a')},
      {"spilled, last byte NUL", {"-"}, big_nul, 0, big_nul},
      {"check, needs a change", {"--check", "-"}, std::string(kNeedsChange), 1, "-\n"},
      {"check, spilled, last byte NUL", {"--check", "-"}, big_nul, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // env takes the NAME=VALUE argument into the environment and then runs the program that
    // follows it.
    std::vector<std::string> arguments = {env, OLVEX_EXE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult r = RunProcess("/usr/bin/env", arguments, c.input, folder_.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Not EXPECT_EQ, which would print megabytes of text on a mismatch.
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes out";
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(spill.Names().empty());
  }

  // The first argument after the command text becomes $0, so the path needs no quoting of its own
  // inside it. Writes to /dev/full fail with ENOSPC, and exec makes the exit code that of the
  // command itself.
  const ProcessResult full = RunProcess("/bin/sh", {"-c", "exec \"$0\" - >/dev/full", OLVEX_EXE},
                                        std::string(kNeedsChange), "/");
  EXPECT_EQ(full.exit_code, 3);
  EXPECT_EQ(full.err, "olvex: standard output: cannot write: No space left on device\n");
}

TEST_F(WaysIn, InterruptedFilterLeavesNoSpillFile) {
  const std::string tmpdir = folder_.path().string();
  ChildProcess child(OLVEX_EXE, {"-"}, tmpdir,
                     {.input_stays_open = true, .environment = {"TMPDIR=" + tmpdir}});
  ASSERT_TRUE(child.started());
  // More than memory holds, and the input left open: the filter waits with
  // its spill file in the folder.
  ASSERT_TRUE(child.WriteIn(LongText(SpillBuffer::kMemoryLimit + (1 << 20), '\n')));
  // Each entry here is a link to what the descriptor has open. It still starts with the folder's
  // path if the file has already been unlinked, so a spill file is seen even when the folder lists
  // no name.
  const fs::path fds = "/proc/" + std::to_string(child.pid()) + "/fd";
  bool spilled = false;
  // Waits 500 times 10 ms at most, about 5 seconds, and stops as soon as the file is seen.
  for (int i = 0; i < 500 && !spilled; ++i) {
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator(fds, ignored)) {
      // A descriptor closed in the meantime gives an empty path through the error code, which does
      // not match the folder.
      spilled = spilled || fs::read_symlink(fd.path(), ignored).string().starts_with(tmpdir);
    }
    if (!spilled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Not fatal, so the child is still interrupted and waited for below.
  EXPECT_TRUE(spilled);
  child.Signal(SIGINT);
  child.Wait();
  // The filter must end by the signal itself, not by a normal exit, so that a calling shell can
  // tell it was interrupted.
  EXPECT_EQ(child.end_signal(), SIGINT);
  EXPECT_TRUE(folder_.Names().empty());
}

}  // namespace
}  // namespace olvex
