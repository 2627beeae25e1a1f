#include "cli/check_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "batch/drive_root.h"
#include "cli/check_pool.h"
#include "cli/entry_report.h"
#include "cli/exit_status.h"
#include "cli/tree_walk.h"
#include "platform/posix/file_status.h"

namespace olvex {

namespace {

// Opens `path` for reading only. O_NOATIME keeps even the access time as it
// was where the system lets this user ask for it; O_NONBLOCK keeps a FIFO
// from hanging the open. -1 with errno set, or with errno 0 for what is
// not a regular file.
int OpenToRead(const std::string& path, std::uint64_t& size) {
  // Looked at without being opened for reading first: opening a FIFO, even
  // without waiting, would let its writer in and then end it by SIGPIPE.
  if (struct stat first; ::stat(path.c_str(), &first) == 0 && !S_ISREG(first.st_mode)) {
    errno = 0;
    return -1;
  }
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (const bool stated = ::fstat(fd, &st) == 0; !stated || !S_ISREG(st.st_mode)) {
    const int error = stated ? 0 : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Blocking reads from here on; O_NOATIME is a status flag too, kept.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

class Checker {
 public:
  Checker(const CommandLine& line, std::ostream& out, std::ostream& err)
      : out_(out), err_(err), verbose_(line.verbose), end_(line.null_separated ? '\0' : '\n') {}

  // What is found out about an entry, on any thread; Tell tells it.
  struct Outcome {
    const char* failure = nullptr;  // or what went wrong, with `error`
    int error = 0;
    const char* skipped = nullptr;  // or why it is left alone
    TextVerdict verdict = TextVerdict::kNothingToChange;
    bool read_only = false;
  };

  // `walked`: found by a walk, which follows no link.
  static Outcome Examine(const std::string& entry, bool walked, TextDecision& decision) {
    if (entry == "-") return Decide(decision, STDIN_FILENO, 0, false);
    if (struct stat st; walked && ::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return {.skipped = "skipped (a link; a walk does not follow links)"};
    }
    FileStatus status;
    if (!QueryPosixFileStatus(entry, status)) return {"cannot read its status", errno};
    if ((status.attributes & kAttributeDirectory) != 0) return {.skipped = "skipped (folder)"};
    if (IsDriveRoot(entry)) return {.skipped = "skipped (drive root)"};
    std::uint64_t size = 0;
    const int fd = OpenToRead(entry, size);
    if (fd < 0) {
      const int error = errno;
      return {error == 0 ? "cannot open: not a regular file" : "cannot open", error};
    }
    const Outcome outcome =
        Decide(decision, fd, size, (status.attributes & kAttributeReadOnly) != 0);
    ::close(fd);
    return outcome;
  }

  void Tell(const std::string& entry, const Outcome& outcome) {
    if (outcome.failure != nullptr) return Fail(entry, outcome.failure, outcome.error);
    if (outcome.skipped != nullptr) return Tell(entry, outcome.skipped);
    switch (outcome.verdict) {
      case TextVerdict::kWrite:
        would_change_ = true;
        out_ << entry << end_;
        return Tell(entry, outcome.read_only ? "would be written to " + PrintableName(entry + ".rw")
                                             : std::string("would be converted"));
      case TextVerdict::kNotText:
        return Tell(entry, "skipped (not text)");
      case TextVerdict::kNothingToChange:
        return Tell(entry, "skipped (nothing to change)");
    }
  }

  int ExitStatus() {
    out_.flush();
    if (!out_) {
      err_ << "standard output: cannot write the names\n";
      return kExitFailed;
    }
    return failed_ ? kExitFailed : would_change_ ? kExitWouldChange : kExitDone;
  }

  void MarkFailed() { failed_ = true; }

 private:
  static Outcome Decide(TextDecision& decision, int fd, std::uint64_t size, bool read_only) {
    Outcome outcome{.read_only = read_only};
    if (!decision.Decide(fd, size, outcome.verdict)) return {"cannot read", errno};
    return outcome;
  }

  void Tell(const std::string& entry, const std::string& what) {
    if (verbose_) err_ << PrintableName(entry) << ": " << what << '\n';
  }

  void Fail(const std::string& entry, const char* what, int error) {
    err_ << PrintableName(entry) << ": " << what;
    if (error != 0) err_ << ": " << std::strerror(error);
    err_ << '\n';
    failed_ = true;
  }

  std::ostream& out_;
  std::ostream& err_;
  bool verbose_;
  char end_;
  bool would_change_ = false;
  bool failed_ = false;
};

}  // namespace

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::optional<GatheredEntries> entries = GatherEntries(line, err);
  if (!entries) return kExitFailed;
  Checker checker(line, out, err);
  if (entries->failed) checker.MarkFailed();
  const NameList& paths = entries->paths;
  const CpuCount cpus;
  CheckInWalkOrder(
      paths.size(), cpus,
      [&paths, &entries](std::size_t i, TextDecision& decision) {
        return Checker::Examine(paths[i], !entries->Beneath(i).empty(), decision);
      },
      [&paths, &checker](std::size_t i, const Checker::Outcome& outcome) {
        checker.Tell(paths[i], outcome);
      });
  return checker.ExitStatus();
}

}  // namespace olvex
