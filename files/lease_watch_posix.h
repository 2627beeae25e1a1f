// The read leases that a run holds on the files it reads, and the one
// thread that hears their breaks. A program that opens a leased file for
// writing waits in its open until the lease is let go of; the system tells
// of the break with a signal, which goes to this thread alone, and the
// thread lets go of the lease at once, whatever the entry's own thread is
// doing (converting another file, waiting for its turn or for a flush).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace olvex {

class LeaseWatch {
 public:
  enum class Taken {
    kLeased,
    // Another program has the file open for writing.
    kOpenForWriting,
    // No lease to be had: not this user's file, a file system without
    // leases, or no thread to hear a break.
    kNone,
  };

  LeaseWatch() = default;
  LeaseWatch(const LeaseWatch&) = delete;
  LeaseWatch& operator=(const LeaseWatch&) = delete;
  // Stops the thread. Every lease has been let go of by then.
  ~LeaseWatch();

  // A read lease on the open file `fd`. Once a program opens the file for
  // writing, the lease is let go of and `broken` set, before the program's
  // open returns. The thread starts with the first lease of a run.
  Taken Take(int fd, std::atomic<bool>& broken);
  // Lets go of the lease on `fd` now, unless its break did.
  void Release(int fd);
  // Before `fd` is closed, which lets go of its lease: from then on a
  // signal that names `fd` is not about this file.
  void Forget(int fd);

 private:
  bool Start();
  void Listen();
  void Heard(int fd);
  // Under the lock: lets go of `lease` where the system says it breaks.
  bool LetGoIfBreaking(std::unordered_map<int, std::atomic<bool>*>::iterator lease);

  std::once_flag started_;
  bool running_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable listening_;
  int listener_ = 0;  // the thread's id, once it listens
  std::atomic<bool> stopping_ = false;
  // The files leased now, by descriptor: a signal names its file only so.
  std::unordered_map<int, std::atomic<bool>*> leases_;
  // The descriptors named by signals that found no lease known.
  std::vector<int> unclaimed_;
};

}  // namespace olvex
