#include "cli/interrupt_guard.h"

#include <pthread.h>

namespace olvex {

namespace {

// Every signal that ends a process by default and can be held: each would
// otherwise leave the entry under way half done. (SIGKILL cannot be held: a
// new file is unnamed until complete, so it leaves none, except for the
// moment after the exchange, when the old content's hidden name is not yet
// removed.)
constexpr int kInterrupts[] = {
    SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
};

}  // namespace

InterruptGuard::InterruptGuard() {
  sigemptyset(&interrupts_);
  for (const int signal : kInterrupts) {
    // One that the caller chose to ignore (nohup) stays ignored: held back,
    // it would still be seen as pending.
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&interrupts_, signal);
  }
  sigemptyset(&before_);
}

InterruptGuard::~InterruptGuard() {
  if (holding_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void InterruptGuard::Hold() {
  if (holding_) return;
  holding_ = pthread_sigmask(SIG_BLOCK, &interrupts_, &before_) == 0;
}

int InterruptGuard::Pending() const {
  if (!holding_) return 0;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (const int signal : kInterrupts) {
    if (sigismember(&interrupts_, signal) == 1 && sigismember(&pending, signal) == 1) {
      return signal;
    }
  }
  return 0;
}

int InterruptGuard::Deliver(int signal) {
  // The default action, whatever was set before; then the signal is let in.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  return 128 + signal;
}

}  // namespace olvex
