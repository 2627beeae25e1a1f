// A program run as a child with exact argument bytes: its standard input
// fed, its standard output and error collected while it runs, so that a
// test can wait for a line, interrupt it part way, close its error stream,
// or run it as another user or under a file size limit. POSIX only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::testing {

struct ChildSetup {
  std::string input = {};                        // fed to standard input, which then ends
  bool input_stays_open = false;                 // ends only at CloseIn or Wait
  std::string out = "/dev/null";                 // where standard output goes; "": to out()
  std::vector<std::string> environment = {};     // NAME=VALUE, added to the test's own
  std::optional<uid_t> user = {};                // setgid and setuid to it (root only)
  std::optional<unsigned long> file_limit = {};  // RLIMIT_FSIZE in bytes
  std::optional<gid_t> group = {};               // the primary group with `user`, if not its own
  std::vector<gid_t> more_groups = {};           // supplementary groups with `user`
  bool close_out = false;                        // standard output closed, as by >&-
  bool ignore_hangup = false;                    // as nohup starts a command
};

class ChildProcess {
 public:
  // The child has a session of its own, so no controlling terminal (as
  // under CI), and the default handling of every interrupt, whatever the
  // test runner was started with (a background job ignores SIGINT).
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& working_folder, ChildSetup setup = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child that is still running.
  ~ChildProcess();

  // Feeds more to standard input (setup.input_stays_open), collecting the
  // outputs meanwhile; false when the child stopped reading.
  bool WriteIn(std::string_view bytes);
  void CloseIn();
  // Reads standard error until it holds `count` line ends, or it ends.
  bool WaitForLines(std::size_t count);
  void Signal(int signal);
  // Closes the reading end of standard error, as `| head -1` would.
  void CloseErr();
  // Feeds the rest of the input, ends it, reads the rest and waits for the end.
  void Wait();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  int exit_code() const { return exit_code_; }    // -1 unless it exited
  int end_signal() const { return end_signal_; }  // 0 unless a signal ended it

 private:
  // Moves bytes in and out until `done` holds or nothing more can move.
  template <typename Done>
  bool Pump(Done done);
  static void Close(int& fd);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string pending_in_;
  bool input_stays_open_ = false;
  std::string out_;
  std::string err_;
  int exit_code_ = -1;
  int end_signal_ = 0;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` to its end with `input` on standard input (an empty one
// ends at once) and both outputs collected.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& working_folder);

}  // namespace olvex::testing
