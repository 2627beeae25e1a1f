// The olvex command and files that others use at the same time: an editor
// that saves while a file is converted, a program still writing it, a
// signal or kill -9 half-way, a walk that meets links, a FIFO with a writer
// waiting, a NAME.rw met twice, a closed standard output.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fifo_swap.h"
#include "tests/support/repeat.h"
#include "tests/support/sample_texts.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ChildSetup;
using testing::ReadBytes;
using testing::Repeat;
using testing::TempFolder;
using testing::WriteBytes;

constexpr std::string_view kBefore = testing::kNeedsChange;
constexpr std::string_view kAfter = testing::kNeedsChangeConverted;

bool Has(const std::string& err, const std::string& line) {
  return err.find(line + "\n") != std::string::npos;
}

class WriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    base_ = fs::canonical(folder_.path());
  }
  fs::path Lay(const std::string& name, std::string_view bytes = kBefore, unsigned mode = 0644) {
    const fs::path path = base_ / name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, bytes);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  struct Run {
    int exit_code;
    int end_signal;
    std::string err;
  };
  Run Olvex(const std::vector<std::string>& arguments, ChildSetup setup = {}) {
    ChildProcess child(OLVEX_EXE, arguments, base_.string(), std::move(setup));
    child.Wait();
    return {child.exit_code(), child.end_signal(), child.err()};
  }
  // Every temporary file, named or not yet, anywhere under the folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(base_)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".olvex-") != std::string::npos) found.push_back(name);
    }
    return found;
  }
  // Whether process `pid` holds a new file open in the folder, named or not,
  // with at least `bytes` in it.
  bool WritingNewFile(pid_t pid, std::uintmax_t bytes = 0) const {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (target.starts_with(base_.string()) &&
          (target.ends_with("(deleted)") || target.find(".olvex-") != std::string::npos)) {
        const std::uintmax_t size = fs::file_size(fd.path(), error);
        if (!error && size >= bytes) return true;
      }
    }
    return false;
  }
  // Until process `pid` has written at least `bytes` to a new file.
  bool WaitUntilWriting(const ChildProcess& child, std::uintmax_t bytes = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WritingNewFile(child.pid(), bytes)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  TempFolder folder_;
  fs::path base_;
};

// An editor that saves by rename at any moment of the conversion: its save
// is what the file holds afterwards, whoever came last. A modest loop here;
// OLVEX_SAVE_RACE_RUNS=3000 runs the long one by hand, on the file system of
// TMPDIR.
TEST_F(WriteBack, AnEditorsSaveDuringTheConversionIsNeverLost) {
  const char* asked = std::getenv("OLVEX_SAVE_RACE_RUNS");
  const int kRuns = asked != nullptr ? std::atoi(asked) : 60;
  const std::string original = Repeat("\tline of the first version\n", 20000);
  std::mt19937 random(12345);
  int changed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const fs::path file = Lay("f.txt", original);
    const std::string saved = "saved by the editor " + std::to_string(run) + "\n";
    ChildProcess child(OLVEX_EXE, {"--yes", "--quiet", "f.txt"}, base_.string());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
    WriteBytes(base_ / "editor.tmp", saved);
    ASSERT_EQ(std::rename((base_ / "editor.tmp").c_str(), file.c_str()), 0);
    child.Wait();
    // The save came first and was converted, or came during the conversion
    // and stayed: never the conversion of the version before it.
    const std::string now = ReadBytes(file);
    ASSERT_TRUE(now == saved || now == saved.substr(0, saved.size() - 1) + "\r\n")
        << now.substr(0, 80) << "\n"
        << child.err();
    if (Has(child.err(), "f.txt: changed while being converted")) {
      ++changed;
      EXPECT_EQ(child.exit_code(), 3);
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  RecordProperty("told_changed", changed);
  std::printf("%d runs, every save kept, %d told \"changed while being converted\"\n", kRuns,
              changed);
}

// A program that holds the file open for writing (a log being appended to)
// keeps it: the file is not replaced under it.
TEST_F(WriteBack, AFileOpenForWritingElsewhereIsNotReplaced) {
  const fs::path log = Lay("log.txt", kBefore);
  // Another process, as a lease does not see the holder's own descriptors.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t appender = ::fork();
  if (appender == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(fd >= 0 ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const Run r = Olvex({"--yes", "log.txt"});
  ::kill(appender, SIGKILL);
  ::waitpid(appender, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "log.txt: is open for writing by another program")) << r.err;
  EXPECT_EQ(ReadBytes(log), kBefore);
}

// A program that opens the file for writing while it is being converted
// waits no longer than one piece, and what it writes stays.
TEST_F(WriteBack, AnAppenderThatComesDuringTheConversionKeepsWhatItWrites) {
  const std::string original = Repeat("\tsome indented line of text\n", 3 << 20);
  const fs::path log = Lay("log.txt", original);
  ChildProcess child(OLVEX_EXE, {"--yes", "log.txt"}, base_.string());
  ASSERT_TRUE(WaitUntilWriting(child)) << "no conversion was ever begun";
  const auto asked = std::chrono::steady_clock::now();
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, "appended\n", 9), 9);
  ::close(fd);
  child.Wait();
  EXPECT_EQ(child.exit_code(), 3) << child.err();
  EXPECT_TRUE(Has(child.err(), "log.txt: is open for writing by another program") ||
              Has(child.err(), "log.txt: changed while being converted"))
      << child.err();
  EXPECT_EQ(ReadBytes(log), original + "appended\n");
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the system's lease break time, not one piece";
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A NAME.rw that the drop converted holds what the user is to keep: its
// write-protected source, later in the same drop, does not overwrite it.
TEST_F(WriteBack, ANameRwConvertedFirstIsNotOverwrittenByItsSource) {
  Lay("x.txt", "\tfrom x\n", 0444);
  const fs::path rw = Lay("x.txt.rw", "\tthe user's edits\n");
  const Run r = Olvex({"--yes", "--verbose", "x.txt.rw", "x.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "x.txt.rw: converted")) << r.err;
  EXPECT_TRUE(Has(r.err, "x.txt: skipped (same file as an earlier entry)")) << r.err;
  EXPECT_EQ(ReadBytes(rw), "\t\tthe user's edits\r\n");
}

// The check tells of NAME.rw what the drop then does with it: a NAME.rw
// that the drop refuses is the same failure, in the same words, in both.
TEST_F(WriteBack, TheCheckRefusesTheNameRwThatTheDropRefuses) {
  struct Case {
    const char* title;
    std::function<void(const fs::path&)> make;  // lays x.txt.rw
    std::string told;                           // the line both print
  };
  const Case cases[] = {
      {"a link", [](const fs::path& rw) { fs::create_symlink("elsewhere.txt", rw); },
       "x.txt: x.txt.rw is a link, which is never followed"},
      {"write-protected",
       [](const fs::path& rw) {
         WriteBytes(rw, "theirs\n");
         ::chmod(rw.c_str(), 0444);
       },
       "x.txt: x.txt.rw is write-protected: Permission denied"},
      {"a folder", [](const fs::path& rw) { fs::create_directory(rw); },
       "x.txt: cannot write: Is a directory"},
      {"a FIFO", [](const fs::path& rw) { ::mkfifo(rw.c_str(), 0644); },
       "x.txt: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const fs::path rw = base_ / "x.txt.rw";
    fs::remove_all(rw);
    Lay("x.txt", kBefore, 0444);
    c.make(rw);
    for (const char* mode : {"--check", "--yes"}) {
      SCOPED_TRACE(mode);
      const Run r = Olvex({mode, "--verbose", "x.txt"});
      EXPECT_EQ(r.exit_code, 3) << r.err;
      EXPECT_TRUE(Has(r.err, "olvex: " + c.told)) << r.err;
      EXPECT_EQ(r.err.find("would be written"), std::string::npos) << r.err;
    }
    EXPECT_EQ(fs::symlink_status(base_ / "elsewhere.txt").type(), fs::file_type::not_found);
  }
}

// A walk follows no link: not to a file outside the tree that its name
// matches, not to a device that would hang a read.
TEST_F(WriteBack, AWalkSkipsAndTellsTheLinksItMeets) {
  const fs::path victim = Lay("outside/victim.conf", kBefore);
  Lay("tree/real.txt", kBefore);
  fs::create_symlink("../outside/victim.conf", base_ / "tree/innocent.txt");
  fs::create_symlink("/proc/kmsg", base_ / "tree/kmsg.txt");
  fs::create_directory_symlink("../outside", base_ / "tree/away");
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "the drop");
    std::vector<std::string> arguments = {"--yes", "--verbose", "-r", "--include", "*.txt", "tree"};
    if (check) arguments[0] = "--check";
    const Run r = Olvex(arguments);
    for (const char* link : {"tree/innocent.txt", "tree/kmsg.txt"}) {
      EXPECT_TRUE(
          Has(r.err, std::string(link) + ": skipped (a link; a walk does not follow links)"))
          << r.err;
    }
    EXPECT_EQ(ReadBytes(victim), kBefore);
    EXPECT_EQ(r.err.find("away"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadBytes(base_ / "tree/real.txt"), kAfter);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(base_ / "tree/innocent.txt")));
}

// A FIFO whose writer waits for a reader is never opened: the writer is
// neither let in nor ended by SIGPIPE.
TEST_F(WriteBack, AFifoWithAWaitingWriterIsNeverOpened) {
  const fs::path fifo = base_ / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto writer = std::async(std::launch::async, [&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  });
  for (const char* mode : {"--check", "--yes"}) {
    SCOPED_TRACE(mode);
    const Run r = Olvex({mode, "pipe.txt"});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the writer was let in";
  }
  // Lets the writer go, if it still waits.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_TRUE(writer.get());
  ::close(reader);
}

// A file that says it is empty is taken as empty and never read: a read of
// /proc/kmsg would wait for the kernel's next message and take it away.
TEST_F(WriteBack, AFileThatSaysItIsEmptyIsNeverRead) {
  const char* kmsg = "/proc/kmsg";
  if (::access(kmsg, R_OK) != 0) GTEST_SKIP() << kmsg << ": " << std::strerror(errno);
  for (const char* mode : {"--yes", "--check", "--diff"}) {
    SCOPED_TRACE(mode);
    ChildProcess child(OLVEX_EXE, {mode, "--verbose", kmsg}, base_.string());
    std::atomic<bool> ended = false;
    std::jthread watchdog([&](std::stop_token stop) {
      for (int i = 0; i < 200 && !stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!ended) child.Signal(SIGKILL);
    });
    child.Wait();
    ended = true;
    watchdog.request_stop();
    EXPECT_EQ(child.end_signal(), 0) << "still reading after 10 s";
    EXPECT_EQ(child.exit_code(), 0) << child.err();
    EXPECT_TRUE(Has(child.err(), "olvex: /proc/kmsg: skipped (nothing to change)")) << child.err();
  }
}

// The walk's look for "#!" in each file it met never opens a FIFO that took
// the file's place since: the FIFO's waiting writer is not let in (nor ended
// by SIGPIPE at the close); nor does the drop's own open of it. A modest
// loop; OLVEX_FIFO_SWAP_RUNS=400 runs the long one by hand.
TEST_F(WriteBack, TheWalksLookForAScriptNeverOpensAFifoSwappedIn) {
  const fs::path file = Lay("store/file.c");
  for (int i = 0; i < 50; ++i) Lay("tree/f" + std::to_string(i) + ".c");
  testing::FifoSwap swap(file, base_ / "store/fifo", base_ / "tree/a.c");
  ASSERT_TRUE(swap.made());
  const int runs = testing::FifoSwap::Runs();
  for (int run = 0; run < runs && swap.let_in() == 0; ++run) {
    const Run r = Olvex({"--quiet", "-r", "tree"}, {.input = "n\n"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
  }
  // The drop's own open of each file after the answer "yes" too.
  for (int run = 0; run < runs && swap.let_in() == 0; ++run) {
    const Run r = Olvex({"--yes", "--quiet", "-r", "tree"});
    ASSERT_EQ(r.end_signal, 0) << r.err;
  }
  swap.Stop();
  EXPECT_EQ(swap.let_in(), 0) << "a FIFO swapped in was opened";
}

// A signal that would end the run, or kill -9, half-way through a large
// file leaves the file as it was and no temporary file, named or partial.
TEST_F(WriteBack, ASignalOrKillHalfWayLeavesNoFileBehind) {
  const std::string original = Repeat("\tsome indented line of text\n", 2 << 20);
  const fs::path big = Lay("big.txt", original);
  for (const int signal :
       {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess child(OLVEX_EXE, {"--yes", "big.txt"}, base_.string());
    ASSERT_TRUE(WaitUntilWriting(child));
    child.Signal(signal);
    child.Wait();
    EXPECT_EQ(child.end_signal(), signal) << "exit " << child.exit_code() << ": " << child.err();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    ASSERT_EQ(ReadBytes(big), original);
  }
}

// An interrupt in the middle of the only file, or of the last one, ends
// the run as it would before any other entry: the file as it was, no
// summary, the interrupt told, and the end by the signal itself.
TEST_F(WriteBack, AnInterruptDuringTheLastFileEndsTheRunWithoutASummary) {
  const std::string original = Repeat("\tsome indented line of text\n", 2 << 20);
  const fs::path big = Lay("big.txt", original);
  const fs::path small = Lay("small.txt", kBefore);
  for (const bool after_another : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(after_another ? "the last file" : "the only file") + ", " +
                   strsignal(signal));
      WriteBytes(small, kBefore);
      std::vector<std::string> arguments = {"--yes", "big.txt"};
      if (after_another) arguments.insert(arguments.begin() + 1, "small.txt");
      ChildProcess child(OLVEX_EXE, arguments, base_.string(), {.out = ""});
      ASSERT_TRUE(WaitUntilWriting(child, original.size() / 4));
      child.Signal(signal);
      child.Wait();
      EXPECT_EQ(child.end_signal(), signal) << "exit " << child.exit_code() << ": " << child.err();
      EXPECT_EQ(child.out(), "") << "a summary after an interrupt";
      // The small file is in place, or was still waiting for a shared flush
      // and was dropped with the rest.
      const bool small_converted = ReadBytes(small) == kAfter;
      if (!small_converted) {
        EXPECT_EQ(ReadBytes(small), kBefore);
      }
      const std::string told = "of " + std::to_string(arguments.size() - 1) + " entries; " +
                               (small_converted ? "1" : "0") +
                               " converted, the rest left as they were";
      EXPECT_TRUE(child.err().starts_with("olvex: interrupted after ")) << child.err();
      EXPECT_NE(child.err().find(told), std::string::npos) << child.err();
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
      ASSERT_EQ(ReadBytes(big), original);
    }
  }
}

// With standard output closed, no file the run opens takes its place: the
// summary never lands in a converted file.
TEST_F(WriteBack, AClosedStandardOutputTakesNoFilesPlace) {
  const fs::path file = Lay("f.txt", kBefore);
  const Run r = Olvex({"--yes", "f.txt"}, {.close_out = true});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBytes(file), kAfter);
}

// Folder root:secret 0775, plan.txt u1:secret 0440, run by u2 (primary
// group users, also in secret): plan.txt.rw is readable by no one that
// cannot read plan.txt.
TEST_F(WriteBack, ANameRwIsReadableByNoOneWhoCannotReadItsSource) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  constexpr uid_t kU1 = 2101, kU2 = 2102;
  constexpr gid_t kSecret = 2201, kUsers = 2202;
  ASSERT_EQ(::chown(base_.c_str(), 0, kSecret), 0);
  ASSERT_EQ(::chmod(base_.c_str(), 0775), 0);
  const fs::path plan = Lay("plan.txt", kBefore, 0440);
  ASSERT_EQ(::chown(plan.c_str(), kU1, kSecret), 0);
  for (const bool in_secret : {true, false}) {
    SCOPED_TRACE(in_secret ? "the runner is in the source's group" : "it is not");
    fs::remove(base_ / "plan.txt.rw");
    ChildSetup setup{.user = kU2, .group = kUsers};
    if (in_secret) {
      setup.more_groups = {kSecret};
    } else {
      // Readable by u2 now, and the folder takes u2's new file.
      ASSERT_EQ(::chmod(plan.c_str(), 0444), 0);
      ASSERT_EQ(::chmod(base_.c_str(), 0777), 0);
    }
    const Run r = Olvex({"--yes", "plan.txt"}, setup);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((base_ / "plan.txt.rw").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kU2);
    if (in_secret) {
      EXPECT_EQ(st.st_gid, kSecret);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else {
      EXPECT_EQ(st.st_gid, kUsers);
      EXPECT_EQ(st.st_mode & 07777, 0644u);  // the group gets what others got
    }
  }
}

// The filter short of memory ends with a message and exit 3, and where it
// had written nothing yet its output is the input unchanged; with enough
// memory it converts. Which limit starves it depends on the build, so a
// range of them is tried.
TEST_F(WriteBack, TheFilterShortOfMemoryPassesTheInputThroughAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  int starved = 0;
  int converted = 0;
  for (int limit = 4000; limit <= 40000; limit += 2000) {
    SCOPED_TRACE(limit);
    ChildProcess child("/bin/sh",
                       {"-c", "ulimit -v " + std::to_string(limit) + "; exec \"$0\" -", OLVEX_EXE},
                       base_.string(), {.input = std::string(kBefore), .out = ""});
    child.Wait();
    if (child.exit_code() == 0) {
      EXPECT_EQ(child.out(), kAfter);
      ++converted;
    } else if (child.err().find("olvex: out of memory") != std::string::npos) {
      EXPECT_EQ(child.exit_code(), 3);
      EXPECT_EQ(child.out(), kBefore) << child.err();
      EXPECT_NE(child.err().find("passed through unchanged"), std::string::npos);
      ++starved;
    } else {
      // Too little to load the program at all.
      EXPECT_TRUE(child.out().empty()) << child.err();
      EXPECT_EQ(child.err().find("bad_alloc"), std::string::npos) << child.err();
    }
  }
  EXPECT_GT(starved, 0);
  EXPECT_GT(converted, 0);
#endif
}

}  // namespace
}  // namespace olvex
