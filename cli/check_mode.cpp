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
#include "cli/entry_report.h"
#include "cli/exit_status.h"
#include "cli/text_decision.h"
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

  // `walked`: found by a walk, which follows no link.
  void Check(const std::string& entry, bool walked) {
    if (entry == "-") {
      Decide(entry, STDIN_FILENO, 0, false);
      return;
    }
    if (struct stat st; walked && ::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Tell(entry, "skipped (a link; a walk does not follow links)");
    }
    FileStatus status;
    if (!QueryPosixFileStatus(entry, status)) return Fail(entry, "cannot read its status", errno);
    if ((status.attributes & kAttributeDirectory) != 0 || IsDriveRoot(entry)) {
      return Tell(entry, (status.attributes & kAttributeDirectory) != 0 ? "skipped (folder)"
                                                                        : "skipped (drive root)");
    }
    std::uint64_t size = 0;
    const int fd = OpenToRead(entry, size);
    if (fd < 0) {
      const int error = errno;
      return Fail(entry, error == 0 ? "cannot open: not a regular file" : "cannot open", error);
    }
    Decide(entry, fd, size, (status.attributes & kAttributeReadOnly) != 0);
    ::close(fd);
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
  void Decide(const std::string& entry, int fd, std::uint64_t size, bool read_only) {
    TextVerdict verdict;
    if (!decision_.Decide(fd, size, verdict)) return Fail(entry, "cannot read", errno);
    switch (verdict) {
      case TextVerdict::kWrite:
        would_change_ = true;
        out_ << entry << end_;
        return Tell(entry, read_only ? "would be written to " + PrintableName(entry + ".rw")
                                     : std::string("would be converted"));
      case TextVerdict::kNotText:
        return Tell(entry, "skipped (not text)");
      case TextVerdict::kNothingToChange:
        return Tell(entry, "skipped (nothing to change)");
    }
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
  TextDecision decision_;
  bool would_change_ = false;
  bool failed_ = false;
};

}  // namespace

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err) {
  std::optional<GatheredEntries> entries = GatherEntries(line, err);
  if (!entries) return kExitFailed;
  Checker checker(line, out, err);
  if (entries->failed) checker.MarkFailed();
  for (std::size_t i = 0; i < entries->paths.size(); ++i) {
    checker.Check(entries->paths[i], !entries->Beneath(i).empty());
  }
  return checker.ExitStatus();
}

}  // namespace olvex
