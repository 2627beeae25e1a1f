/*
 * Maps a buffer with a no-access page on each side and, outside Windows, turns a fault inside a
 * call into a returned address. RunCatchingFaults publishes a jump target for its thread; the
 * signal handler records the address and jumps back there. The handler is set for the whole
 * process, while target and address are per thread.
 */
#include "tests/conversion/guarded_pages.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace olvex::testing {
namespace {

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

[[noreturn]] void NoMemory() {
  std::fputs("GuardedPages: no memory for the guarded buffer\n", stderr);
  std::abort();
}

#if !defined(_WIN32)
// The call under way on this thread, where a fault jumps back to.
thread_local sigjmp_buf* active_jump = nullptr;
// Carries the address across the jump, since siglongjmp hands over only an int.
thread_local std::uintptr_t fault_address = 0;

void OnFault(int signal, siginfo_t* info, void*) {
  if (active_jump == nullptr) {
    // Not ours: the default action, as if no handler had been set.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    // The raised signal stays blocked while its handler runs, so the default action takes effect
    // on this return.
    return;
  }
  fault_address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  siglongjmp(*active_jump, 1);
}

void InstallOnce() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    return true;
  }();
  (void)installed;
}
#endif

}  // namespace

GuardedPages::GuardedPages(std::size_t size) {
  const std::size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, and mapped_ is then 16384.
  size_ = (size + page - 1) / page * page;
  if (size_ == 0) size_ = page;
  mapped_ = size_ + 2 * page;
#if defined(_WIN32)
  mapping_ = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  if (mapping_ == nullptr) NoMemory();
  DWORD old = 0;
  if (VirtualProtect(mapping_ + page, size_, PAGE_READWRITE, &old) == 0) NoMemory();
#else
  void* mapping = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) NoMemory();
  mapping_ = static_cast<unsigned char*>(mapping);
  // Opens only the middle; the first and last page keep PROT_NONE.
  if (mprotect(mapping_ + page, size_, PROT_READ | PROT_WRITE) != 0) NoMemory();
#endif
  begin_ = mapping_ + page;
}

GuardedPages::~GuardedPages() {
#if defined(_WIN32)
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mapped_);
#endif
}

std::optional<Fault> RunCatchingFaults(void (*call)(void*), void* context) {
#if defined(_WIN32)
  call(context);
  return std::nullopt;
#else
  InstallOnce();
  sigjmp_buf jump;
  // Restored on both ways out, so after a nested call, faults go to the enclosing call again.
  sigjmp_buf* const outer = active_jump;
  // The mask is saved and given back, so that the signal is not left
  // blocked after a jump out of its handler.
  if (sigsetjmp(jump, 1) != 0) {
    active_jump = outer;
    return Fault{fault_address};
  }
  active_jump = &jump;
  call(context);
  active_jump = outer;
  return std::nullopt;
#endif
}

}  // namespace olvex::testing
