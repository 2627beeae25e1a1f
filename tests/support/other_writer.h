// Another program that opens a file for writing while the run holds a read
// lease on it (an appender, an editor): its open waits in the system until
// the lease is let go of. It runs on a thread of its own, so that a test
// can tell whether the open came back while the run was still busy
// elsewhere, with a generous wait only as a guard against a hang (POSIX).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace olvex::testing {

// Whether this user gets read leases on the files of `folder`: the owner
// or CAP_LEASE, on a file system that has them.
inline bool LeasesIn(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".lease-probe";
  const int made = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (made < 0) return false;
  ::close(made);
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  const bool leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) ::close(fd);
  std::filesystem::remove(probe);
  return leased;
}

// A moment that one thread reaches and another waits for, with a guard
// against a hang.
class Moment {
 public:
  void Reach() {
    const std::lock_guard lock(mutex_);
    reached_ = true;
    changed_.notify_all();
  }
  bool Wait(std::chrono::seconds guard = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [this] { return reached_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
};

class OtherWriter {
 public:
  // Appends `line` to `path` once started; closes it after, unless it is
  // to hold the file open until Close.
  OtherWriter(std::filesystem::path path, std::string line, bool holds)
      : path_(std::move(path)), line_(std::move(line)), holds_(holds) {}
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;
  // Waits for the thread: a test that found the open still waiting lets go
  // of the lease first, or the system's lease break time ends the wait.
  ~OtherWriter() {
    if (thread_.joinable()) thread_.join();
    Close();
  }

  void Start() {
    thread_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      bool wrote =
          fd >= 0 && ::write(fd, line_.data(), line_.size()) == static_cast<ssize_t>(line_.size());
      if (fd >= 0 && !holds_) wrote = ::close(fd) == 0 && wrote;
      const std::lock_guard lock(mutex_);
      fd_ = holds_ ? fd : -1;
      wrote_ = wrote;
      done_ = true;
      changed_.notify_all();
    });
  }
  // Whether the open came back, the line written (and the file closed,
  // unless held), within `guard`.
  bool Done(std::chrono::seconds guard = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [this] { return done_; }) && wrote_;
  }
  // Lets go of a file held open.
  void Close() {
    const std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::filesystem::path path_;
  std::string line_;
  bool holds_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool wrote_ = false;
  int fd_ = -1;
};

}  // namespace olvex::testing
