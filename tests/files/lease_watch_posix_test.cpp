// The lease watch: another program's open for writing comes back with no
// look from the holder, only the lease of the file opened goes, and a
// signal that names a lease which is not breaking leaves it held.
#include "files/lease_watch_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_writer.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::Moment;
using testing::OtherWriter;
using testing::TempFolder;

// The watch's thread, known by its name; 0 where none runs.
int WatchThread() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "olvex-leases") return std::stoi(task.path().filename().string());
  }
  return 0;
}

// The signals that thread `tid` blocks, bit n - 1 for signal n.
unsigned long long BlockedBy(int tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// While it lives, no real-time signal can be queued for this process, as
// where the user's pending signals, which every process of the user counts,
// are at their limit.
class NoSignalQueued {
 public:
  NoSignalQueued() {
    if (::getrlimit(RLIMIT_SIGPENDING, &before_) != 0) return;
    rlimit none = before_;
    none.rlim_cur = 0;
    set_ = ::setrlimit(RLIMIT_SIGPENDING, &none) == 0;
  }
  NoSignalQueued(const NoSignalQueued&) = delete;
  NoSignalQueued& operator=(const NoSignalQueued&) = delete;
  ~NoSignalQueued() { Undo(); }
  bool set() const { return set_; }
  void Undo() {
    if (set_) ::setrlimit(RLIMIT_SIGPENDING, &before_);
    set_ = false;
  }

 private:
  rlimit before_{};
  bool set_ = false;
};

// Whether the system shows a lease on `path` breaking: another program's
// open waits for it to be let go of.
bool LeaseBreaking(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// SIGIO delivered to any thread of this process.
std::atomic<bool> sigio_delivered = false;
void NoteSigio(int) { sigio_delivered = true; }

class LeaseWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    if (!testing::LeasesIn(folder_.path())) {
      GTEST_SKIP() << "this user gets no read lease on " << folder_.path();
    }
  }
  fs::path Name(int i) const { return folder_.path() / ("f" + std::to_string(i) + ".txt"); }
  // The file `i`, laid and open for reading.
  int OpenLaid(int i) {
    testing::WriteBytes(Name(i), "\tline\n");
    return ::open(Name(i).c_str(), O_RDONLY | O_CLOEXEC);
  }

  TempFolder folder_;
};

TEST_F(LeaseWatchTest, AnOpenForWritingComesBackUnaskedAndOnlyThatFilesLeaseGoes) {
  const struct {
    const char* title;
    int files;
    int opened;
  } cases[] = {{"one file", 1, 0}, {"the first of three", 3, 0}, {"the last of three", 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    LeaseWatch watch;
    std::vector<int> fds;
    const auto broken = std::make_unique<std::atomic<bool>[]>(c.files);
    for (int i = 0; i < c.files; ++i) {
      fds.push_back(OpenLaid(i));
      ASSERT_GE(fds.back(), 0);
      ASSERT_EQ(watch.Take(fds.back(), broken[i]), LeaseWatch::Taken::kLeased);
    }
    {
      OtherWriter writer(Name(c.opened), "\tmore\n", false);
      writer.Start();
      // Nothing on this thread looks at the leases meanwhile.
      const bool came_back = writer.Done();
      EXPECT_TRUE(came_back) << "the open waited for the holder to look";
      for (int i = 0; i < c.files; ++i) {
        SCOPED_TRACE(i);
        // Known by the time the open came back, not later.
        EXPECT_EQ(broken[i].load(), i == c.opened);
        EXPECT_EQ(::fcntl(fds[i], F_GETLEASE), i == c.opened ? F_UNLCK : F_RDLCK);
      }
      // Closed before the writer is waited for: the close lets go of a
      // lease still held, and the open that waits for it comes back.
      for (const int fd : fds) {
        watch.Forget(fd);
        ::close(fd);
      }
    }
    EXPECT_EQ(testing::ReadBytes(Name(c.opened)), "\tline\n\tmore\n");
  }
}

TEST_F(LeaseWatchTest, NoLeaseWhereTheFileIsOpenForWritingOrTheHandleReadsNothing) {
  LeaseWatch watch;
  std::atomic<bool> broken = false;
  {
    // Another program holds it open for writing.
    const int fd = OpenLaid(0);
    ASSERT_GE(fd, 0);
    OtherWriter writer(Name(0), "\tmore\n", true);
    writer.Start();
    ASSERT_TRUE(writer.Done());
    EXPECT_EQ(watch.Take(fd, broken), LeaseWatch::Taken::kOpenForWriting);
    writer.Close();
    ::close(fd);
  }
  {
    // A handle that reads nothing takes no lease.
    testing::WriteBytes(Name(1), "\tline\n");
    const int fd = ::open(Name(1).c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(watch.Take(fd, broken), LeaseWatch::Taken::kNone);
    ::close(fd);
  }
  {
    // Neither refusal is left behind: the next file is leased and watched.
    const int fd = OpenLaid(2);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(watch.Take(fd, broken), LeaseWatch::Taken::kLeased);
    OtherWriter writer(Name(2), "\tmore\n", false);
    writer.Start();
    EXPECT_TRUE(writer.Done());
    EXPECT_TRUE(broken);
    watch.Forget(fd);
    ::close(fd);
  }
}

// A break's signal can outlive its file: closed, its descriptor taken by
// the next file leased, the signal may come before that lease is known or
// after. The watch lets go only of a lease that is breaking. And its thread
// meets no interrupt, which is the caller's to handle.
TEST_F(LeaseWatchTest, ASignalNamingALeaseThatIsNotBreakingLeavesItHeld) {
  for (const bool before_known : {true, false}) {
    SCOPED_TRACE(before_known ? "the signal before the lease is known" : "the signal after");
    LeaseWatch watch;
    std::atomic<bool> broken_a = false;
    std::atomic<bool> broken_b = false;
    const int b = OpenLaid(1);
    ASSERT_GE(b, 0);
    ASSERT_EQ(watch.Take(b, broken_b), LeaseWatch::Taken::kLeased);
    const int tid = WatchThread();
    ASSERT_GT(tid, 0);
    const unsigned long long blocked = BlockedBy(tid);
    // (The lease signal shows as open while the thread waits for it.)
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
      EXPECT_NE(blocked & (1ULL << (signal - 1)), 0u) << "signal " << signal;
    }

    // The system's signal, sent to the watch and naming a descriptor that
    // `a` then takes: a pipe told to signal under that number, and moved
    // to another before `a` was put there.
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const int a = pipe_ends[0];
    const f_owner_ex owner{F_OWNER_TID, tid};
    ASSERT_EQ(::fcntl(a, F_SETSIG, SIGRTMAX), 0);
    ASSERT_EQ(::fcntl(a, F_SETOWN_EX, &owner), 0);
    ASSERT_EQ(::fcntl(a, F_SETFL, O_ASYNC), 0);
    const int pipe_end = ::fcntl(a, F_DUPFD_CLOEXEC, a + 1);
    ASSERT_GE(pipe_end, 0);
    const int file = OpenLaid(0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup3(file, a, O_CLOEXEC), a);
    ::close(file);
    if (!before_known) {
      ASSERT_EQ(watch.Take(a, broken_a), LeaseWatch::Taken::kLeased);
    }
    ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
    {
      // A real break of `b`, sent after it, is heard after it.
      OtherWriter writer(Name(1), "\tmore\n", false);
      writer.Start();
      ASSERT_TRUE(writer.Done());
      EXPECT_TRUE(broken_b);
    }
    if (before_known) {
      ASSERT_EQ(watch.Take(a, broken_a), LeaseWatch::Taken::kLeased);
    }
    EXPECT_FALSE(broken_a);
    EXPECT_EQ(::fcntl(a, F_GETLEASE), F_RDLCK);
    {
      // And `a`'s lease still tells of its own break.
      OtherWriter writer(Name(0), "\tmore\n", false);
      writer.Start();
      EXPECT_TRUE(writer.Done());
      EXPECT_TRUE(broken_a);
      for (const int fd : {a, b}) {
        watch.Forget(fd);
        ::close(fd);
      }
    }
    ::close(pipe_end);
    ::close(pipe_ends[1]);
  }
}

// The limit of a user's pending signals counts every process of that user:
// where it is reached, no real-time signal can be queued. The watch, made
// and ended as each ConvertFile and each drop does, still stops.
TEST_F(LeaseWatchTest, StopsWhereTheUsersPendingSignalsAreAtTheirLimit) {
  NoSignalQueued none;
  ASSERT_TRUE(none.set());

  Moment stopped;
  std::atomic<LeaseWatch::Taken> taken = LeaseWatch::Taken::kNone;
  std::thread run([&] {
    {
      LeaseWatch watch;
      std::atomic<bool> broken = false;
      const int fd = OpenLaid(0);
      if (fd >= 0) {
        taken = watch.Take(fd, broken);
        watch.Forget(fd);
        ::close(fd);
      }
    }
    stopped.Reach();
  });
  const bool stopped_in_time = stopped.Wait();
  // The limit back: a stop that waits for room in the queue now finds it.
  none.Undo();
  run.join();
  EXPECT_EQ(taken.load(), LeaseWatch::Taken::kLeased) << "no thread was started";
  EXPECT_TRUE(stopped_in_time) << "the watch did not stop while no signal could be queued";
}

// Where no real-time signal can be queued, the system tells of a break with
// SIGIO instead, to the same owner. Let in anywhere, it would end the
// process, or stop a run that holds it as an interrupt: it must stay with
// the watch's thread, which never lets it in. (That break is then not
// heard: the lease goes when its file is closed.)
TEST_F(LeaseWatchTest, ABreakToldWhileNoSignalCanBeQueuedReachesNoOtherThread) {
  struct sigaction note {};
  note.sa_handler = NoteSigio;
  sigemptyset(&note.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGIO, &note, &before), 0);
  sigio_delivered = false;
  NoSignalQueued none;
  ASSERT_TRUE(none.set());

  LeaseWatch watch;
  std::atomic<bool> broken = false;
  const int fd = OpenLaid(0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(watch.Take(fd, broken), LeaseWatch::Taken::kLeased);
  {
    OtherWriter writer(Name(0), "\tmore\n", false);
    writer.Start();
    // Until the system has told of the break, one way or the other.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!LeaseBreaking(Name(0)) && !broken && std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A moment for a signal sent to the process to be let in somewhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(sigio_delivered) << "the break's signal reached the process";
    watch.Forget(fd);
    ::close(fd);
    EXPECT_TRUE(writer.Done());
  }
  none.Undo();
  ::sigaction(SIGIO, &before, nullptr);
}

}  // namespace
}  // namespace olvex
