#include "files/lease_watch_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/signals_blocked.h"

namespace olvex {

namespace {

// The signal that tells of a break: a real-time one carries the file's
// descriptor.
int LeaseSignal() { return SIGRTMAX; }

// What stops the thread. Not a real-time signal, which needs room in the
// queue of pending signals (none where the user's pending signals are at
// their limit), nor one that the run holds as an interrupt, which the
// thread would take from the run: one ignored by default, which is pending
// all the same for the thread that blocks it.
int StopSignal() { return SIGURG; }

// Should the signal ever reach the process as a whole, it must not end
// the run: it is ignored there, unless someone else handles it. Directed at
// the watch's thread, which blocks it, it is only ever read, never handled.
bool LeaseSignalHarmless() {
  struct sigaction now {};
  if (::sigaction(LeaseSignal(), nullptr, &now) != 0) return false;
  if (now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0) return true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(LeaseSignal(), &ignore, nullptr) == 0;
}

}  // namespace

LeaseWatch::~LeaseWatch() {
  if (!thread_.joinable()) return;
  // Told to stop by a signal, so that the watch holds no descriptor of its
  // own; the flag tells it from a stray one.
  stopping_.store(true);
  pthread_kill(thread_.native_handle(), StopSignal());
  thread_.join();
}

bool LeaseWatch::Start() {
  if (!LeaseSignalHarmless()) return false;
  {
    // The thread meets no interrupt, and the lease signal waits for it to
    // take it.
    const SignalsBlocked blocked;
    if (!blocked.blocked()) return false;
    try {
      thread_ = std::thread([this] { Listen(); });
    } catch (...) {
      return false;  // no thread: no lease, and the checks of the file's status remain
    }
  }
  std::unique_lock lock(mutex_);
  listening_.wait(lock, [this] { return listener_ != 0; });
  return true;
}

void LeaseWatch::Listen() {
  pthread_setname_np(pthread_self(), "olvex-leases");  // as ps and gdb show it
  {
    const std::lock_guard lock(mutex_);
    listener_ = static_cast<int>(::gettid());
  }
  listening_.notify_all();
  sigset_t lease_signal;
  sigemptyset(&lease_signal);
  sigaddset(&lease_signal, LeaseSignal());
  sigaddset(&lease_signal, StopSignal());
  for (;;) {
    siginfo_t heard;
    if (::sigwaitinfo(&lease_signal, &heard) < 0) continue;  // EINTR: waited for again
    if (heard.si_signo == StopSignal()) {
      if (stopping_.load()) return;
      continue;
    }
    // The system's own signal, naming the leased file's descriptor; one
    // that someone sent by hand names none.
    if (heard.si_code > 0) Heard(heard.si_fd);
  }
}

void LeaseWatch::Heard(int fd) {
  const std::lock_guard lock(mutex_);
  const auto lease = leases_.find(fd);
  if (lease == leases_.end()) {
    // Let go of and closed since, or leased a moment ago and not yet
    // known: the lease taken under that descriptor is asked once known.
    try {
      if (std::find(unclaimed_.begin(), unclaimed_.end(), fd) == unclaimed_.end()) {
        unclaimed_.push_back(fd);
      }
    } catch (...) {
      // No room to remember it: the lease is asked before the file is replaced.
    }
    return;
  }
  LetGoIfBreaking(lease);
}

bool LeaseWatch::LetGoIfBreaking(std::unordered_map<int, std::atomic<bool>*>::iterator lease) {
  const int fd = lease->first;
  // The break of a file closed since, whose descriptor a new lease took:
  // that lease is not breaking.
  if (::fcntl(fd, F_GETLEASE) == F_RDLCK) return false;
  // Told before the program's open returns, so that whatever it does next
  // finds the break known.
  lease->second->store(true);
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  leases_.erase(lease);
  return true;
}

LeaseWatch::Taken LeaseWatch::Take(int fd, std::atomic<bool>& broken) {
  std::call_once(started_, [this] { running_ = Start(); });
  if (!running_) return Taken::kNone;
  // The break is told to the thread from the moment the lease is taken:
  // the system keeps an owner set before.
  const f_owner_ex owner{F_OWNER_TID, listener_};
  if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd, F_SETOWN_EX, &owner) != 0) {
    return Taken::kNone;
  }
  broken = false;
  // Taken outside the lock, which the workers would otherwise wait for.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    // Not this user's file (EACCES), or a file system without leases: the
    // checks of the file's status before it is replaced remain.
    return errno == EAGAIN ? Taken::kOpenForWriting : Taken::kNone;
  }
  const std::lock_guard lock(mutex_);
  try {
    const auto lease = leases_.insert_or_assign(fd, &broken).first;
    // A break heard before the lease was known here is not lost.
    if (const auto heard = std::find(unclaimed_.begin(), unclaimed_.end(), fd);
        heard != unclaimed_.end()) {
      unclaimed_.erase(heard);
      LetGoIfBreaking(lease);
    }
  } catch (...) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);  // no room to know it: no lease
    return Taken::kNone;
  }
  return Taken::kLeased;
}

void LeaseWatch::Release(int fd) {
  const std::lock_guard lock(mutex_);
  if (leases_.erase(fd) != 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
}

void LeaseWatch::Forget(int fd) {
  const std::lock_guard lock(mutex_);
  leases_.erase(fd);
}

}  // namespace olvex
