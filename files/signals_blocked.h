// While one is held, the calling thread, and every thread it starts, is
// closed to every signal but the faults that a thread raises itself: the
// signals that the program holds back or handles reach only the threads
// that meet them (POSIX; nothing on Windows).
#pragma once

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace olvex {

class SignalsBlocked {
 public:
  SignalsBlocked() {
#ifndef _WIN32
    sigset_t all;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
      sigdelset(&all, fault);
    }
    blocked_ = pthread_sigmask(SIG_BLOCK, &all, &before_) == 0;
#endif
  }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;
  ~SignalsBlocked() {
#ifndef _WIN32
    if (blocked_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
  }

#ifndef _WIN32
  bool blocked() const { return blocked_; }

 private:
  sigset_t before_;
  bool blocked_ = false;
#endif
};

}  // namespace olvex
