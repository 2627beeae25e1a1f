#include "cli/check_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "batch/drive_root.h"
#include "cli/check_pool.h"
#include "cli/entry_report.h"
#include "cli/exit_status.h"
#include "cli/name_filter.h"
#include "cli/tree_walk.h"
#include "cli/unified_diff.h"
#include "cli/walk_selection.h"
#include "files/conversion_mark.h"
#include "files/rw_target_posix.h"
#include "files/unique_fd_posix.h"
#include "platform/posix/file_status.h"

namespace olvex {

namespace {

// Opens `path` for reading only. O_NOATIME keeps even the access time as it
// was where the system lets this user ask for it; O_NONBLOCK keeps a FIFO
// from hanging the open. -1 with errno set, or with errno 0 for what is
// not a regular file.
int OpenToRead(const std::string& path, struct stat& st) {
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
  if (const bool stated = ::fstat(fd, &st) == 0; !stated || !S_ISREG(st.st_mode)) {
    const int error = stated ? 0 : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Blocking reads from here on; O_NOATIME is a status flag too, kept.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// The name of the file open as `fd`, with every link resolved, as the system
// followed them; `path` itself when that cannot be told.
std::string OpenedName(int fd, const std::string& path) {
  std::string name(PATH_MAX, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (const ssize_t n = ::readlink(link.c_str(), name.data(), name.size());
      n > 0 && static_cast<std::size_t>(n) < name.size()) {
    name.resize(static_cast<std::size_t>(n));
    return name;
  }
  if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
    name = resolved;
    std::free(resolved);
    return name;
  }
  return path;
}

std::string_view BaseName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Closes the descriptor of the entry under way, whichever way it ends.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ > STDIN_FILENO) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAll(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool UseColor(CommandLine::Color color) {
  if (color == CommandLine::Color::Auto) {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::string_view(term) != "dumb");
  }
  return color == CommandLine::Color::Always;
}

// Each entry goes the drop's way up to its decision, with the drop's words
// for what became of it; nothing is written. Entries are examined on the
// pool's workers and told on the calling thread in the order of the walk.
class Checker {
 public:
  Checker(const CommandLine& line, std::ostream& out, std::ostream& err)
      : out_(out),
        err_(err),
        verbose_(line.verbose),
        diff_(line.diff),
        heed_marks_(!line.again),
        end_(line.null_separated ? '\0' : '\n'),
        names_escaped_(::isatty(STDOUT_FILENO) == 1),
        style_{.color = line.diff && UseColor(line.color)},
        filter_(line.name_rules, line.excluded_folders) {}

  // What is found out about an entry, on any thread; Tell tells it. A fate
  // of Converted or ConvertedToRw means that a drop would write it.
  struct Outcome {
    Fate fate = Fate::NothingToChange;
    int error = 0;
    std::string file;             // the name of the file opened, links resolved
    std::string_view left_alone;  // why a walk leaves it alone, or empty
    bool opened = false;
    std::string diff;  // with --diff, what a drop would write
  };

  // An entry that a drop would not write, and why.
  static Outcome Left(Fate fate, int error = 0) {
    Outcome outcome;
    outcome.fate = fate;
    outcome.error = error;
    return outcome;
  }

  // `walked`: found by a walk, which follows no link.
  Outcome Examine(const std::string& entry, bool walked, TextDecision& decision) const {
    if (entry == "-") return Decide(entry, decision, STDIN_FILENO, 0, false);
    if (struct stat st; walked && ::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Left(Fate::Link);
    }
    FileStatus status;
    if (!QueryPosixFileStatus(entry, status)) return Left(Fate::NoStatus, errno);
    if ((status.attributes & kAttributeDirectory) != 0) return Left(Fate::Folder);
    if (IsDriveRoot(entry)) return Left(Fate::DriveRoot);
    struct stat st;
    const OpenFile file(OpenToRead(entry, st));
    if (file.get() < 0) {
      const int error = errno;
      return Left(error == 0 ? Fate::NotRegularFile : Fate::CannotOpen, error);
    }
    Outcome outcome;
    if (walked && !filter_.Includes(BaseName(entry)) && StartsWithInterpreterLine(file.get())) {
      // What a drop's walk leaves alone; looked at here, where the file is
      // open anyway.
      outcome.left_alone = kScriptLeftAlone;
    } else if (heed_marks_ && HasConversionMark(file.get())) {
      outcome.fate = Fate::MarkedBefore;
    } else {
      outcome = Decide(entry, decision, file.get(), static_cast<std::uint64_t>(st.st_size),
                       (status.attributes & kAttributeReadOnly) != 0);
      if (outcome.fate == Fate::ConvertedToRw) LookAtRw(entry, outcome);
    }
    outcome.file = OpenedName(file.get(), entry);
    outcome.opened = true;
    return outcome;
  }

  void Tell(const std::string& entry, const Outcome& outcome) {
    // A name that leads to a file met before is a repeat, as for the drop.
    // Another hard link is not: the drop converts each of its names, since
    // after the first the others still lead to the old content.
    if (outcome.opened && !seen_.insert(outcome.file).second) {
      return Report(entry, {.fate = Fate::Repeat});
    }
    if (!outcome.left_alone.empty()) {
      if (verbose_) err_ << "olvex: " << LeftAloneReport(entry, outcome.left_alone) << '\n';
      return;
    }
    if (outcome.fate != Fate::Converted && outcome.fate != Fate::ConvertedToRw) {
      return Report(entry, {.fate = outcome.fate, .error = outcome.error});
    }
    would_change_ = true;
    if (diff_) {
      out_ << outcome.diff;
    } else {
      out_ << (names_escaped_ ? PrintableName(entry) : entry) << end_;
    }
    if (verbose_) {
      err_ << "olvex: " << ShownName(entry) << ": "
           << (outcome.fate == Fate::ConvertedToRw
                   ? "would be written to " + ShownName(entry + ".rw")
                   : std::string("would be converted"))
           << '\n';
    }
  }

  int ExitStatus() {
    out_.flush();
    if (!out_) {
      err_ << "olvex: standard output: cannot write the names\n";
      return kExitFailed;
    }
    return failed_ ? kExitFailed : would_change_ ? kExitWouldChange : kExitDone;
  }

  void MarkFailed() { failed_ = true; }

 private:
  // Out of memory, a file's fate is a failure of its own, told; the other
  // entries are still checked.
  Outcome Decide(const std::string& entry, TextDecision& decision, int fd, std::uint64_t size,
                 bool read_only) const {
    try {
      return DecideText(entry, decision, fd, size, read_only);
    } catch (const std::bad_alloc&) {
      return Left(Fate::CannotRead, ENOMEM);
    }
  }

  Outcome DecideText(const std::string& entry, TextDecision& decision, int fd, std::uint64_t size,
                     bool read_only) const {
    TextVerdict verdict;
    Outcome outcome;
    if (size == 0 && fd != STDIN_FILENO) {
      // Empty, as the drop takes it: a file that says so and is read
      // anyway (/proc/kmsg) would hold the check.
      verdict = TextVerdict::kNothingToChange;
    } else if (diff_) {
      std::string before, after;
      if (!ReadAll(fd, before)) return Left(Fate::CannotRead, errno);
      verdict = ConvertedText(before, after);
      if (verdict == TextVerdict::kWrite) {
        outcome.diff = UnifiedDiff(before, after, entry, read_only ? entry + ".rw" : entry, style_);
      }
    } else if (!decision.Decide(fd, size, verdict)) {
      return Left(Fate::CannotRead, errno);
    }
    switch (verdict) {
      case TextVerdict::kWrite:
        outcome.fate = read_only ? Fate::ConvertedToRw : Fate::Converted;
        break;
      case TextVerdict::kNotText:
        outcome.fate = Fate::NotText;
        break;
      case TextVerdict::kNothingToChange:
        outcome.fate = Fate::NothingToChange;
        break;
    }
    return outcome;
  }

  // The drop writes NAME.rw only where it may, and leaves one that an
  // earlier run wrote to the user unless told --again.
  void LookAtRw(const std::string& entry, Outcome& outcome) const {
    const std::string parent = std::filesystem::path(entry).parent_path().native();
    const UniqueFd folder(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const RwTarget rw = folder.valid()
                            ? LookAtRwTarget(folder.get(), std::string(BaseName(entry)) + ".rw")
                            : RwTarget{.may_write = false, .error = errno};
    if (!rw.may_write) {
      outcome.fate = rw.refusal;
      outcome.error = rw.error;
    } else if (heed_marks_ && rw.marked) {
      outcome.fate = Fate::MarkedBefore;
    }
    if (outcome.fate != Fate::ConvertedToRw) outcome.diff.clear();
  }

  // What became of the entry, in the drop's words: a failure always, the
  // rest with -v. A folder fails the check: one that walks nothing must
  // not pass.
  void Report(const std::string& entry, const FileConversion& outcome) {
    const bool fails = IsFailure(outcome.fate) || outcome.fate == Fate::Folder;
    if (fails) failed_ = true;
    if (fails || verbose_) err_ << "olvex: " << EntryReport(entry, outcome) << '\n';
  }

  std::ostream& out_;
  std::ostream& err_;
  bool verbose_;
  bool diff_;
  bool heed_marks_;
  char end_;
  bool names_escaped_;  // on a terminal a name's control bytes are shown, not sent
  DiffStyle style_;
  NameFilter filter_;  // an --include that names a script takes it
  std::set<std::string> seen_;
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
      [&paths, &entries, &checker](std::size_t i, TextDecision& decision) {
        return checker.Examine(paths[i], !entries->Beneath(i).empty(), decision);
      },
      [&paths, &checker](std::size_t i, const Checker::Outcome& outcome) {
        checker.Tell(paths[i], outcome);
      });
  return checker.ExitStatus();
}

}  // namespace olvex
