// Interrupts (SIGINT, SIGTERM, SIGHUP, and every other signal that would end
// the process and can be held: SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, ...)
// while files are being converted. They
// are held back, not handled: the run asks between entries whether one came,
// stops there, lets every temporary file go the way of its owner (RAII), and
// only then lets the signal end the process, so that the calling shell sees
// it. No handler runs, so nothing has to be async-signal-safe.
#pragma once

#include <csignal>

namespace olvex {

class InterruptGuard {
 public:
  InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  // Lets a held-back interrupt through, which ends the process by it.
  ~InterruptGuard();

  // From now on interrupts are held back.
  void Hold();
  // The interrupt held back, or 0.
  int Pending() const;
  // Ends the process by the held-back interrupt `signal`, as if it had not
  // been held; returns 128 + signal where the process survives it.
  int Deliver(int signal);

 private:
  sigset_t interrupts_;
  sigset_t before_;
  bool holding_ = false;
};

}  // namespace olvex
