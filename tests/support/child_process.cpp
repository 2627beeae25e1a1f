/*
 * Starts a child through fork and execve with its standard streams on pipes or a file, and gathers
 * what it writes. The constructor prepares the pipes, limits and identity; Pump is the poll loop
 * that WriteIn, WaitForLines and Wait share, each with its own stopping condition. It moves bytes
 * between the descriptors and the pending_in_, out_ and err_ buffers, marking a closed descriptor
 * with -1. Wait drains the outputs before it reaps the child and records how it ended.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace olvex::testing {

namespace {

// A child that stops reading must not kill the test with SIGPIPE while
// its input is fed.
class IgnoreBrokenPipe {
 public:
  IgnoreBrokenPipe() {
    struct sigaction ignore {};
    // With the signal ignored, a write to a closed pipe fails with EPIPE instead, which Pump takes
    // as the end of feeding. The setting is process-wide, so the destructor puts the previous one
    // back.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreBrokenPipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
  IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

 private:
  struct sigaction previous_ {};
};

// The test's environment with `extra` (NAME=VALUE) put over it.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> words(extra);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view word(*entry);
    const std::string_view name = word.substr(0, word.find('='));
    // The '=' must follow the name directly: an extra PATHS=x does not replace PATH, while PATH=
    // does, with an empty value.
    const bool overridden = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
             e[name.size()] == '=';
    });
    if (!overridden) words.emplace_back(word);
  }
  return words;
}

// The pointers lead into the strings themselves, so `words` must outlive them and stay unmodified.
// execve needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& working_folder, ChildSetup setup)
    : pending_in_(std::move(setup.input)), input_stays_open_(setup.input_stays_open) {
  // The argument and environment arrays are built before the fork, because allocating memory in
  // the child is not async-signal-safe.
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = Environment(setup.environment);
  std::vector<char*> envp = Pointers(environment);
  const bool collect_out = setup.out.empty();

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec drops the child's spare pipe ends at execve; with its own copy of in[1] it would
  // never see its input end. The copies made by dup2 do not carry the flag. If a pipe fails, pid_
  // stays -1 and started() is false.
  const bool piped = ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0 &&
                     (!collect_out || ::pipe2(out, O_CLOEXEC) == 0);
  if (piped) pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    const int out_fd = collect_out ? out[1] : ::open(setup.out.c_str(), O_WRONLY | O_CLOEXEC);
    if (::setsid() < 0 || ::dup2(in[0], STDIN_FILENO) < 0 || out_fd < 0 ||
        ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0 ||
        ::chdir(working_folder.c_str()) != 0) {
      ::_exit(126);
    }
    if (setup.close_out) ::close(STDOUT_FILENO);
    // An ignored signal stays ignored across execve, so the defaults are set here; ignore_hangup
    // has to come after this loop or it would be undone.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL}) {
      ::signal(signal, SIG_DFL);
    }
    // A signal that dumps core leaves no core file among the test's files.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (setup.ignore_hangup) ::signal(SIGHUP, SIG_IGN);
    // The blocked-signal mask survives execve as well.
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
      // setuid comes last: once root is given up, changing the groups is no longer permitted.
      if (::setgroups(count, groups) != 0 || ::setgid(group) != 0 || ::setuid(*setup.user) != 0) {
        ::_exit(126);
      }
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must let go of the child's ends: while it held out[1] or err[1], reading the
  // outputs would never reach their end.
  Close(in[0]);
  Close(out[1]);
  Close(err[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (pid_ < 0) {
    Close(in_fd_);
    Close(out_fd_);
    Close(err_fd_);
  } else if (pending_in_.empty() && !input_stays_open_) {
    Close(in_fd_);
  }
}

ChildProcess::~ChildProcess() {
  // Neither result is set until Wait has reaped the child, so this means it may still be running.
  if (pid_ > 0 && exit_code_ < 0 && end_signal_ == 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  Close(in_fd_);
  Close(out_fd_);
  Close(err_fd_);
}

void ChildProcess::Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

template <typename Done>
bool ChildProcess::Pump(Done done) {
  IgnoreBrokenPipe ignore_broken_pipe;
  while (!done()) {
    const bool feeding = in_fd_ >= 0 && !pending_in_.empty();
    // poll skips entries with a negative descriptor, so closed streams and an idle input need no
    // separate handling.
    std::array<pollfd, 3> fds{
        {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {feeding ? in_fd_ : -1, POLLOUT, 0}}};
    if (out_fd_ < 0 && err_fd_ < 0 && !feeding) return false;
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (feeding && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(in_fd_, pending_in_.data(), pending_in_.size());
      if (n > 0) pending_in_.erase(0, static_cast<std::size_t>(n));
      // Dropping the unsent bytes lets WriteIn's condition hold; it then tells this failure from
      // success by the closed in_fd_.
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        pending_in_.clear();
        Close(in_fd_);
      } else if (pending_in_.empty() && !input_stays_open_) {
        Close(in_fd_);
      }
    }
    const auto drain = [](const pollfd& polled, int& fd, std::string& into) {
      // A hangup can leave bytes in the pipe, so it leads to a read too; the descriptor is closed
      // when a read returns 0 or fails other than by EINTR.
      if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        Close(fd);
      }
    };
    drain(fds[0], out_fd_, out_);
    drain(fds[1], err_fd_, err_);
  }
  return true;
}

bool ChildProcess::WriteIn(std::string_view bytes) {
  if (in_fd_ < 0) return false;
  pending_in_.append(bytes);
  return Pump([&] { return pending_in_.empty(); }) && in_fd_ >= 0;
}

void ChildProcess::CloseIn() {
  pending_in_.clear();
  Close(in_fd_);
}

bool ChildProcess::WaitForLines(std::size_t count) {
  // Counts from the child's start, not from the previous call: with two lines already in err_, a
  // count of 3 waits for one more.
  return Pump([&] {
    return static_cast<std::size_t>(std::count(err_.begin(), err_.end(), '\n')) >= count;
  });
}

void ChildProcess::Signal(int signal) { ::kill(pid_, signal); }

void ChildProcess::CloseErr() { Close(err_fd_); }

void ChildProcess::Wait() {
  if (pid_ <= 0) return;
  input_stays_open_ = false;
  // Pump closes the input after writing its last bytes, so an input with nothing pending has to be
  // closed here, or a child reading to the end would wait forever.
  if (pending_in_.empty()) Close(in_fd_);
  Pump([] { return false; });
  Close(in_fd_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& working_folder) {
  // The empty `out` selects the pipe in place of the default /dev/null.
  ChildProcess child(program, arguments, working_folder, {.input = input, .out = ""});
  child.Wait();
  return {child.exit_code(), child.out(), child.err()};
}

}  // namespace olvex::testing
