// The olvex command run as a child whose standard error can be read while
// it runs: to interrupt it part way, to change a file under it, or to run it
// as another user or with a resource limit.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace olvex::testing {

struct ChildSetup {
  std::optional<uid_t> user = {};                // setgid and setuid to it (root only)
  std::optional<unsigned long> file_limit = {};  // RLIMIT_FSIZE in bytes
  std::string out = "/dev/null";                 // where standard output goes; closed if empty
  std::optional<gid_t> group = {};               // the primary group with `user`, if not its own
  std::vector<gid_t> more_groups = {};           // supplementary groups with `user`
  bool ignore_hangup = false;                    // as nohup starts a command
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& working_folder, ChildSetup setup = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads standard error until it holds `count` line ends, or it ends.
  bool WaitForLines(std::size_t count);
  pid_t pid() const { return pid_; }
  void Signal(int signal);
  // Closes the reading end of standard error, as `| head -1` would.
  void CloseErr();
  // Reads the rest and waits for the end.
  void Wait();

  const std::string& err() const { return err_; }
  int exit_code() const { return exit_code_; }    // -1 unless it exited
  int end_signal() const { return end_signal_; }  // 0 unless a signal ended it

 private:
  bool ReadSome();

  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string err_;
  int exit_code_ = -1;
  int end_signal_ = 0;
};

}  // namespace olvex::testing
