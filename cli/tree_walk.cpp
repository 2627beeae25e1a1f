#include "cli/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string_view>
#include <utility>

#include "batch/drive_root.h"
#include "cli/entry_report.h"
#include "cli/file_list.h"
#include "cli/name_filter.h"
#include "cli/walk_selection.h"
#include "files/folder_birth_posix.h"

namespace olvex {

namespace {

// Version-control folders hold the history, not the tree: never walked.
// A submodule's ".git" is a file that points at its history: never taken.
bool IsHistory(std::string_view name) { return name == ".git" || name == ".hg" || name == ".svn"; }

// Whether the folder open as `fd` is the top of a git work tree of its own:
// a clone (a ".git" folder with a HEAD, as git looks for) or a submodule
// (a ".git" file pointing at its history) inside the one walked.
bool HoldsRepository(int fd) {
  struct stat st;
  if (::fstatat(fd, ".git", &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  return S_ISDIR(st.st_mode) && ::fstatat(fd, ".git/HEAD", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

class Walker {
 public:
  Walker(const CommandLine& line, const NameFilter& filter, WalkSelection& selection,
         std::ostream& err, GatheredEntries& gathered)
      : line_(line), filter_(filter), selection_(&selection), err_(err), gathered_(gathered) {}

  // Walks `root`, which the user named: a link to it is followed, as the
  // system's open does. What the selection keeps of it becomes entries.
  void WalkRoot(const std::string& root) {
    if (!selection_->Enter(root)) {
      gathered_.failed = true;
      return;
    }
    const auto index = static_cast<std::uint32_t>(gathered_.walked.size());
    const int fd = ::open(root.c_str(), kFolderFlags);
    // Which folder is listed: the drop opens the root by its name again,
    // and another folder, or a link, put under that name since is not it.
    // One call per root; a root whose status cannot be read is listed
    // without, and its name is trusted.
    WalkedFolder walked{.path = root};
    if (FileIdentity listed; fd >= 0 && IdentifyFolder(fd, listed, walked.born_ns)) {
      walked.volume = listed.volume;
      walked.inode = listed.file;
    }
    gathered_.walked.push_back(std::move(walked));
    taken_.clear();
    settled_ = 0;
    Walk(fd, root);
    if (!selection_->Leave(taken_, settled_)) gathered_.failed = true;
    for (const std::string& path : taken_) {
      gathered_.paths.push_back(path);
      gathered_.found_in.push_back(index);
    }
    taken_.clear();
  }

 private:
  static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

  // Takes `fd`, the folder `folder` held open.
  void Walk(int fd, const std::string& folder) {
    std::vector<std::pair<std::string, unsigned char>> children;
    if (fd < 0 || !List(fd, children)) {
      err_ << "olvex: " << ShownName(folder) << ": cannot read the folder: " << std::strerror(errno)
           << '\n';
      gathered_.failed = true;
      return;
    }
    // Byte order, so that runs are repeatable whatever order the system lists.
    std::sort(children.begin(), children.end());
    for (const auto& [name, type] : children) Visit(held_.back(), Join(folder, name), name, type);
    ::close(held_.back());
    held_.pop_back();
  }

  // Lists the folder held as `fd` and keeps it open (held_.back()) for
  // the visits of its children.
  bool List(int fd, std::vector<std::pair<std::string, unsigned char>>& children) {
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr || kept < 0) {
      const int error = errno;
      if (dir == nullptr) ::close(fd);
      if (kept >= 0) ::close(kept);
      if (dir != nullptr) ::closedir(dir);
      errno = error;
      return false;
    }
    for (;;) {
      errno = 0;
      const dirent* child = ::readdir(dir);
      if (child == nullptr) break;
      const std::string_view name = child->d_name;
      if (name != "." && name != "..") children.emplace_back(name, child->d_type);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
      ::close(kept);
      errno = error;
      return false;
    }
    held_.push_back(kept);
    return true;
  }

  // A repository met inside the walk has its own ignore rules and
  // attributes, which git gives only when asked in it: its files are
  // selected by its own git, the files before it by the one around it.
  void WalkRepository(int fd, const std::string& path) {
    if (!selection_->Leave(taken_, settled_)) gathered_.failed = true;
    settled_ = taken_.size();
    WalkSelection nested(line_, filter_, err_);
    WalkSelection* const outer = std::exchange(selection_, &nested);
    if (nested.Enter(path)) {
      Walk(fd, path);
      if (!nested.Leave(taken_, settled_)) gathered_.failed = true;
    } else {
      ::close(fd);
      gathered_.failed = true;
    }
    selection_ = outer;
    settled_ = taken_.size();
  }

  void Visit(int folder, const std::string& path, const std::string& name, unsigned char type) {
    if (IsHistory(name)) return selection_->TellHistory(path);
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // gone
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (filter_.TakesFolder(name, false) && selection_->TakesFolder(path)) {
        // From the folder above, never through a link: a folder swapped for
        // one since it was listed is not entered.
        const int fd = ::openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW);
        if (fd >= 0 && HoldsRepository(fd)) return WalkRepository(fd, path);
        Walk(fd, path);
      }
      return;
    }
    // A link is never followed, so a walk never leaves its tree through one
    // or loops; it is an entry, that the drop tells as a link.
    if (type != DT_REG && type != DT_LNK) {  // FIFOs, sockets, devices
      selection_->TellNotAFile(path);
      return;
    }
    // A link is not read to see what it holds: the drop tells it as a link.
    if (filter_.TakesFile(name, false) && (type == DT_LNK || selection_->TakesFile(path, name))) {
      taken_.push_back(path);
    }
  }

  const CommandLine& line_;
  const NameFilter& filter_;
  WalkSelection* selection_;  // the git work tree being walked, innermost
  std::ostream& err_;
  GatheredEntries& gathered_;
  std::vector<std::string> taken_;  // the files of the root being walked
  std::size_t settled_ = 0;         // those from here on wait for their selection's Leave
  std::vector<int> held_;           // the folders being walked, innermost last
};

}  // namespace

std::optional<GatheredEntries> GatherEntries(const CommandLine& line, std::ostream& err) {
  const NameFilter filter(line.name_rules, line.excluded_folders);
  GatheredEntries gathered;
  WalkSelection selection(line, filter, err);
  Walker walker(line, filter, selection, err, gathered);
  // Whether a name is a folder matters only to a walk and to the name
  // rules, which leave folders to --exclude-dir: otherwise each name is
  // taken as it is, and its status at its turn tells a folder.
  const bool kind_matters = line.recursive || !line.name_rules.empty();
  // Each entry as it comes, so that a long list is held only once.
  const auto take = [&](std::string_view name) {
    const std::string entry(name);
    struct stat st;
    const bool folder = kind_matters && entry != "-" && !IsDriveRoot(entry) &&
                        ::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // A name the user gave that the options leave out is told with -v: it
    // would otherwise vanish without a word.
    const auto left_out = [&](std::string_view options) {
      if (line.verbose) err << "olvex: " << ShownName(entry) << ": left out by " << options << '\n';
    };
    if (!folder) {
      if (entry == "-" || filter.TakesFile(entry, true)) {
        gathered.paths.push_back(entry);
        gathered.found_in.push_back(GatheredEntries::kNamed);
      } else {
        left_out("--include and --exclude");
      }
    } else if (!line.recursive) {
      gathered.paths.push_back(entry);  // skipped as a folder
      gathered.found_in.push_back(GatheredEntries::kNamed);
    } else if (filter.TakesFolder(entry, true)) {
      walker.WalkRoot(entry);
    } else {
      left_out("--exclude-dir");
    }
  };
  // The command line's entries, then the list's.
  for (const std::string& path : line.paths) take(path);
  if (!line.files_from) return gathered;
  const std::string& list = *line.files_from;
  const int fd = list == "-" ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  // In a list, "-" is the file of that name, not standard input.
  const auto take_listed = [&](std::string_view name) { take(name == "-" ? "./-" : name); };
  const bool read = fd >= 0 && ReadNameList(fd, line.null_separated, take_listed);
  const int error = errno;
  if (fd > STDIN_FILENO) ::close(fd);
  if (!read) {
    err << "olvex: " << ShownName(list) << ": cannot read the list: " << std::strerror(error)
        << '\n';
    return std::nullopt;
  }
  return gathered;
}

}  // namespace olvex
