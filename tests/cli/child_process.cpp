/*
 * Forks and executes a program with its standard error on a pipe, and gathers what it writes there
 * in err_. The constructor builds the argument vector before the fork; the child then sets up its
 * descriptors, signals, limits and user before execv, while the parent keeps the reading end.
 * WaitForLines and Wait both read through ReadSome, so text is appended in the order it arrives.
 * Wait also reaps the child and records how it ended, which tells the destructor whether a kill is
 * still due.
 */
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace olvex::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& working_folder, ChildSetup setup) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `words`, which must not grow or change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec drops both pipe ends at execv; the copy dup2 puts on standard error lacks the
  // flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    if (setup.out.empty()) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(::open(setup.out.c_str(), O_WRONLY), STDOUT_FILENO);
    }
    ::dup2(pipe_fds[1], STDERR_FILENO);
    if (::chdir(working_folder.c_str()) != 0) ::_exit(126);
    // Interrupts as a terminal would send them, whatever the test runner
    // itself was started with (a background job ignores SIGINT).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL}) {
      ::signal(signal, SIG_DFL);
    }
    // A signal that dumps core leaves no core file among the test's files.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // Has to follow the loop above, which sets SIGHUP back to its default. An ignored signal stays
    // ignored across execv.
    if (setup.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.file_limit) {
      const rlimit limit{*setup.file_limit, *setup.file_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.user) {
      const gid_t group = setup.group.value_or(*setup.user);
      gid_t groups[16] = {group};
      std::size_t count = 1;
      for (const gid_t more : setup.more_groups) {
        if (count < std::size(groups)) groups[count++] = more;
      }
      // The user goes last: once root is given up, the groups could no longer be set.
      if (::setgroups(count, groups) != 0 || ::setgid(group) != 0 || ::setuid(*setup.user) != 0) {
        ::_exit(126);
      }
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  err_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  // Also keeps a failed fork's -1 from kill, where it would mean every process.
  if (pid_ > 0 && exit_code_ < 0 && end_signal_ == 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool ChildProcess::ReadSome() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(err_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    err_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

bool ChildProcess::WaitForLines(std::size_t count) {
  // Counts from the start of err_, so after WaitForLines(1) a call with 2 may need just one more
  // line.
  while (static_cast<std::size_t>(std::count(err_.begin(), err_.end(), '\n')) < count) {
    if (!ReadSome()) return false;
  }
  return true;
}

void ChildProcess::Signal(int signal) { ::kill(pid_, signal); }

void ChildProcess::CloseErr() {
  ::close(err_fd_);
  err_fd_ = -1;
}

void ChildProcess::Wait() {
  // Drained before waitpid, since a child blocked on a full pipe would never exit.
  while (err_fd_ >= 0 && ReadSome()) {
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
}

}  // namespace olvex::testing
