/*
 * Runs a program as a child process with its three standard streams on pipes, and returns its
 * output and exit code. The parent forks, then one poll loop feeds the input and collects both
 * outputs until each reaches its end, and only then waits for the child. Pipe ends are closed as
 * soon as a side is done with them, because a reader sees the end only when no write end is left
 * open.
 */
#include "tests/cli/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace olvex::testing {

namespace {

class Pipe {
 public:
  Pipe() {
    // With O_CLOEXEC the original ends vanish at exec and the program keeps just the dup2 copies.
    // Otherwise it would hold a write end of its own standard input and never see it end.
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) fds_ = {-1, -1};
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    // Makes a second close do nothing, so the destructor cannot close a number that has since been
    // reused.
    fd = -1;
  }
  std::array<int, 2> fds_;
};

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& working_folder) {
  ProcessResult result;
  Pipe in, out, err;
  if (in.read() < 0 || out.read() < 0 || err.read() < 0) return result;

  // Built before the fork, since allocating is not async-signal-safe. The pointers borrow from
  // program and arguments.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    // Only async-signal-safe calls from here on. A session of its own
    // leaves the child without a controlling terminal, as under CI.
    if (::setsid() < 0 || ::dup2(in.read(), 0) < 0 || ::dup2(out.write(), 1) < 0 ||
        ::dup2(err.write(), 2) < 0 || ::chdir(working_folder.c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();

  // A child that stops reading must not kill the test with SIGPIPE.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Ignored only after the fork: exec keeps an ignored signal ignored, and the child would inherit
  // it.
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);

  if (input.empty()) in.CloseWrite();
  std::size_t written = 0;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // poll skips negative descriptors, so a closed stream keeps its slot and the indexes stay
    // fixed.
    std::array<pollfd, 3> fds{{{out_open ? out.read() : -1, POLLIN, 0},
                               {err_open ? err.read() : -1, POLLIN, 0},
                               {in.write(), POLLOUT, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in.write() >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(in.write(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write, such as EPIPE from a child that closed its input, drops the rest of the
      // input without failing the run.
      if (n < 0 || written == input.size()) in.CloseWrite();
    }
    const auto drain = [](pollfd& fd, std::string& into, bool& open) {
      // At the end of a stream POLLHUP may come without POLLIN; the read then returns 0 and closes
      // the stream.
      if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
      char buffer[4096];
      const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        open = false;
      }
    };
    drain(fds[0], result.out, out_open);
    drain(fds[1], result.err, err_open);
  }
  in.CloseWrite();
  ::sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1. A failed setup or exec gives 127, the same as a program
  // that exits with 127 itself.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace olvex::testing
