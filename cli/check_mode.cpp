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
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "batch/drive_root.h"
#include "cli/check_pool.h"
#include "cli/entry_report.h"
#include "cli/exit_status.h"
#include "cli/name_filter.h"
#include "cli/tree_walk.h"
#include "cli/unified_diff.h"
#include "cli/walk_selection.h"
#include "files/disk.h"
#include "files/file_stamp_posix.h"
#include "files/folder_birth_posix.h"
#include "files/input_file.h"
#include "files/regular_file_open_posix.h"
#include "files/rw_target_posix.h"
#include "files/unique_fd_posix.h"
#include "platform/posix/file_status.h"

namespace olvex {

namespace {

// The name of the file open as `fd`, with every link resolved, as the system
// followed them; `path` itself when that cannot be told.
std::string OpenedName(int fd, const std::string& path) {
  std::string name(PATH_MAX, '\0');
  const std::string link = DescriptorPath(fd);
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

constexpr std::uint64_t kLargeFile = std::uint64_t{1} << 20;

// The resolved name of `entry`, found by a walk beneath `folder`, whose
// resolved name is `real_folder`: the open followed no link below it.
std::string NameBeneath(const std::string& entry, const std::string& folder,
                        const std::string& real_folder) {
  std::string_view rest = std::string_view(entry).substr(folder.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  std::string name = real_folder;
  if (!name.ends_with('/')) name += '/';
  return name.append(rest);
}

std::string_view BaseName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Reads what `read(buffer, size)` gives, as read(2) would, to its end.
template <class Read>
bool ReadAll(Read read, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const std::ptrdiff_t n = read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// What a worker of the check keeps from one entry to the next.
struct CheckWorker {
  explicit CheckWorker(const CpuCount& cpus) : decision(cpus) {}

  // Holds the walked folder `folder` (number `index` of the walk) open,
  // unless it is already: the entries that a walk found beneath one folder
  // come one after another, so it is opened once for many of them, not by
  // its name for each.
  // It must be the folder that the walk listed: another one put under its
  // name since, a link or nothing is not the tree named, and its entries
  // are told as changed (walked_changed) without being read.
  void HoldWalked(std::uint32_t index, const WalkedFolder& folder) {
    if (index == walked && (walked_folder.valid() || walked_changed)) return;
    walked = index;
    walked_listed = {folder.volume, folder.inode};
    walked_changed = false;
    entry_folder.Reset();
    entry_folder_name.clear();
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    walked_folder.Reset(fd);
    if (walked_listed != FileIdentity{}) {
      FileIdentity opened;
      std::int64_t born_ns = 0;
      if (!walked_folder.valid()) {
        walked_changed = error == ENOENT || error == ENOTDIR;
      } else if (IdentifyFolder(walked_folder.get(), opened, born_ns) &&
                 (opened != walked_listed ||
                  BornLater(walked_folder.get(), born_ns, folder.born_ns))) {
        walked_changed = true;
        walked_folder.Reset();
      }
    }
    walked_name =
        walked_folder.valid() ? OpenedName(walked_folder.get(), folder.path) : std::string();
  }

  // The folder that `entry`, found beneath the walked folder `root` held
  // open, is in, and its handle: opened from the walked folder down with no
  // link followed, once for the entries in it that come one after another.
  // Where it cannot be opened so, the walked folder itself, from which the
  // file's own open tells what is in the way.
  std::pair<std::string, int> FolderOf(const std::string& entry, const std::string& root) {
    const std::string_view parent_name = std::string_view(entry).substr(0, entry.rfind('/'));
    if (parent_name == root) return {root, walked_folder.get()};
    if (entry_folder.valid() && parent_name == entry_folder_name) {
      return {entry_folder_name, entry_folder.get()};
    }
    const std::filesystem::path relative =
        std::filesystem::path(entry).lexically_relative(root).parent_path();
    if (relative.empty() || *relative.begin() == "..") return {root, walked_folder.get()};
    std::string parent = std::filesystem::path(entry).parent_path().native();
    if (parent != entry_folder_name || !entry_folder.valid()) {
      entry_folder.Reset(disk.OpenFolderBeneath(walked_folder.get(), relative, parent));
      entry_folder_name = entry_folder.valid() ? std::move(parent) : std::string();
    }
    if (!entry_folder.valid()) return {root, walked_folder.get()};
    return {entry_folder_name, entry_folder.get()};
  }

  TextDecision decision;
  std::uint32_t walked = GatheredEntries::kNamed;
  FileIdentity walked_listed{};  // the folder that the walk listed
  bool walked_changed = false;
  UniqueFd walked_folder;
  std::string walked_name;  // its name with every link resolved
  SystemDisk disk;
  UniqueFd entry_folder;  // beneath walked_folder
  std::string entry_folder_name;
};

// Whether a drop takes the open `file` for write-protected, as it takes a
// file with no write permission bit or one this user may not write: 1 when
// it does, 0 when not, -1 with errno set when that cannot be told.
int WriteProtection(const InputFile& file) {
  if ((file.mode() & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return 1;
  if (::faccessat(file.folder(), file.leaf().c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
      0) {
    return 0;
  }
  return errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY ? 1 : -1;
}

bool UseColor(CommandLine::Color color) {
  if (color == CommandLine::Color::kAuto) {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::string_view(term) != "dumb");
  }
  return color == CommandLine::Color::kAlways;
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
    Fate fate = Fate::kNothingToChange;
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

  // `beneath`: the folder a walk found the entry in, empty for a name given.
  // The file is opened as the drop opens it: found by a walk, from that
  // folder down with no link followed; a link, a FIFO or a device is told
  // without being opened.
  // `worker` holds that folder open, if it could be opened.
  Outcome Examine(const std::string& entry, const std::string& beneath, CheckWorker& worker) const {
    TextDecision& decision = worker.decision;
    if (entry == "-") return DecideStream(entry, decision);
    FileStatus status;
    const bool walked = !beneath.empty();
    if (walked && worker.walked_changed) return Left(Fate::kChanged);
    // A name the user gave has its status asked first, as the drop asks it:
    // a folder, a drive root. A walk met this entry as a file or a link, and
    // the open tells what it is now; its status is asked only of a file that
    // would be written, where a write-protected one goes to NAME.rw.
    // With --diff the status comes first for every entry: a diff names
    // NAME.rw.
    bool link = false;
    const bool status_first = !walked || diff_;
    if (status_first) {
      if (!(walked ? QueryWalkedFileStatus(entry, status, link)
                   : QueryPosixFileStatus(entry, status))) {
        return Left(Fate::kNoStatus, status.error);
      }
      if ((status.attributes & kAttributeDirectory) != 0) return Left(Fate::kFolder);
      if (IsDriveRoot(entry)) return Left(Fate::kDriveRoot);
    }
    InputFile file;
    std::string folder = beneath;
    if (walked) {
      int handle;
      std::tie(folder, handle) = worker.FolderOf(entry, beneath);
      file.LookBeneath(handle);
      file.ExpectBeneath(worker.walked_listed);
    }
    if (!file.Open(entry, folder)) return Left(file.failure(), file.error());
    const int fd = file.handle();
    const std::uint64_t size = file.stamp().size;
    // Worth a call only where the system's own read-ahead would not do.
    if (size >= kLargeFile) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Outcome outcome;
    MarkLook mark = MarkLook::kUnmarked;
    if (walked && !filter_.Includes(BaseName(entry)) && StartsWithInterpreterLine(fd, size)) {
      // What a drop's walk leaves alone; looked at here, where the file is
      // open anyway.
      outcome.left_alone = kScriptLeftAlone;
    } else if (heed_marks_ && (mark = worker.disk.LookForConversionMark(fd, file.real_path())) !=
                                  MarkLook::kUnmarked) {
      if (mark == MarkLook::kUnreadable) return Left(Fate::kCannotRead, errno);
      outcome.fate = Fate::kMarkedBefore;
    } else {
      outcome = Decide(entry, decision, file, (status.attributes & kAttributeReadOnly) != 0);
      if (outcome.fate == Fate::kConverted && !status_first) {
        // Asked of the file open, in its folder: no link is followed.
        const int error = WriteProtection(file);
        if (error < 0) return Left(Fate::kNoStatus, errno);
        if (error > 0) status.attributes |= kAttributeReadOnly;
      }
      if (outcome.fate == Fate::kConverted && (status.attributes & kAttributeReadOnly) != 0) {
        outcome.fate = Fate::kConvertedToRw;
        LookAtRw(worker.disk, entry, outcome);
      }
    }
    outcome.file = !walked || worker.walked_name.empty()
                       ? OpenedName(fd, entry)
                       : NameBeneath(entry, beneath, worker.walked_name);
    outcome.opened = true;
    return outcome;
  }

  void Tell(const std::string& entry, const Outcome& outcome) {
    // A name that leads to a file met before is a repeat, as for the drop.
    // Another hard link is not: the drop converts each of its names, since
    // after the first the others still lead to the old content.
    if (outcome.opened && !seen_.insert(outcome.file).second) {
      return Report(entry, {.fate = Fate::kRepeat});
    }
    if (!outcome.left_alone.empty()) {
      if (verbose_) err_ << "olvex: " << LeftAloneReport(entry, outcome.left_alone) << '\n';
      return;
    }
    if (outcome.fate != Fate::kConverted && outcome.fate != Fate::kConvertedToRw) {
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
           << (outcome.fate == Fate::kConvertedToRw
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
  // entries are still checked. The fate is Converted for a text that a
  // drop would write, wherever it goes.
  // `read_only` names NAME.rw in a diff.
  Outcome Decide(const std::string& entry, TextDecision& decision, InputFile& file,
                 bool read_only) const {
    try {
      return DecideText(entry, decision, file, read_only);
    } catch (const std::bad_alloc&) {
      return Left(Fate::kCannotRead, ENOMEM);
    }
  }

  Outcome DecideText(const std::string& entry, TextDecision& decision, InputFile& file,
                     bool read_only) const {
    Fate verdict;
    Outcome outcome;
    if (file.stamp().size == 0) {
      // Empty, as the drop takes it: a file that says so and is read
      // anyway (/proc/kmsg) would hold the check.
      verdict = Fate::kNothingToChange;
    } else if (diff_) {
      std::string before;
      if (!ReadAll([&file](char* buffer, std::size_t size) { return file.Read(buffer, size); },
                   before)) {
        return Left(file.failure(), file.error());
      }
      verdict = DiffOf(entry, before, read_only, outcome);
    } else if (!decision.Decide(file, verdict)) {
      return Left(decision.failure(), decision.error());
    }
    outcome.fate = verdict;
    return outcome;
  }

  // Standard input, read to its end; it is never written, nor NAME.rw.
  Outcome DecideStream(const std::string& entry, TextDecision& decision) const {
    try {
      Fate verdict;
      Outcome outcome;
      if (diff_) {
        std::string before;
        const auto read = [](char* buffer, std::size_t size) {
          for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, size);
            if (n >= 0 || errno != EINTR) return static_cast<std::ptrdiff_t>(n);
          }
        };
        if (!ReadAll(read, before)) return Left(Fate::kCannotRead, errno);
        verdict = DiffOf(entry, before, false, outcome);
      } else if (!decision.DecideStream(STDIN_FILENO, verdict)) {
        return Left(decision.failure(), decision.error());
      }
      outcome.fate = verdict;
      return outcome;
    } catch (const std::bad_alloc&) {
      return Left(Fate::kCannotRead, ENOMEM);
    }
  }

  // With --diff: the verdict on `before`, and what a drop would write as a
  // diff in `outcome`: to NAME.rw for a write-protected file, dropped by
  // LookAtRw where NAME.rw would not be written.
  Fate DiffOf(const std::string& entry, const std::string& before, bool read_only,
              Outcome& outcome) const {
    std::string after;
    const Fate verdict = ConvertedText(before, after);
    if (verdict == Fate::kConverted) {
      outcome.diff = UnifiedDiff(before, after, entry, read_only ? entry + ".rw" : entry, style_);
    }
    return verdict;
  }

  // The drop writes NAME.rw only where it may, and leaves one that an
  // earlier run wrote to the user unless told --again.
  void LookAtRw(Disk& disk, const std::string& entry, Outcome& outcome) const {
    const std::string parent = std::filesystem::path(entry).parent_path().native();
    const UniqueFd folder(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const RwTarget rw = folder.valid() ? LookAtRwTarget(disk, folder.get(), entry + ".rw")
                                       : RwTarget{.may_write = false, .error = errno};
    if (!rw.may_write) {
      outcome.fate = rw.refusal;
      outcome.error = rw.error;
    } else if (heed_marks_ && rw.marked) {
      outcome.fate = Fate::kMarkedBefore;
    }
    if (outcome.fate != Fate::kConvertedToRw) outcome.diff.clear();
  }

  // What became of the entry, in the drop's words: a failure always, the
  // rest with -v. A folder fails the check: one that walks nothing must
  // not pass.
  void Report(const std::string& entry, const FileConversion& outcome) {
    const bool fails = IsFailure(outcome.fate) || outcome.fate == Fate::kFolder;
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
  std::unordered_set<std::string> seen_;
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
  CheckInWalkOrder<CheckWorker>(
      paths.size(), cpus,
      [&paths, &entries, &checker](std::size_t i, CheckWorker& worker) {
        const std::uint32_t found_in = entries->found_in[i];
        if (found_in == GatheredEntries::kNamed) return checker.Examine(paths[i], {}, worker);
        worker.HoldWalked(found_in, entries->walked[found_in]);
        return checker.Examine(paths[i], entries->walked[found_in].path.native(), worker);
      },
      [&paths, &checker](std::size_t i, const Checker::Outcome& outcome) {
        checker.Tell(paths[i], outcome);
      },
      line.jobs);
  return checker.ExitStatus();
}

}  // namespace olvex
