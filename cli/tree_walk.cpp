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

namespace olvex {

namespace {

// Version-control folders hold the history, not the tree: never walked.
bool IsHistoryFolder(std::string_view name) {
  return name == ".git" || name == ".hg" || name == ".svn";
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

class Walker {
 public:
  Walker(const NameFilter& filter, WalkSelection& selection, std::ostream& err,
         GatheredEntries& gathered)
      : filter_(filter), selection_(selection), err_(err), gathered_(gathered) {}

  void Walk(const std::string& folder) {
    std::vector<std::pair<std::string, unsigned char>> children;
    if (!List(folder, children)) {
      err_ << "olvex: " << ShownName(folder) << ": cannot read the folder: " << std::strerror(errno)
           << '\n';
      gathered_.failed = true;
      return;
    }
    // Byte order, so that runs are repeatable whatever order the system lists.
    std::sort(children.begin(), children.end());
    for (const auto& [name, type] : children) Visit(Join(folder, name), name, type);
  }

 private:
  static bool List(const std::string& folder,
                   std::vector<std::pair<std::string, unsigned char>>& children) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    for (;;) {
      errno = 0;
      const dirent* child = ::readdir(dir);
      if (child == nullptr) break;
      const std::string_view name = child->d_name;
      if (name != "." && name != "..") children.emplace_back(name, child->d_type);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
  }

  void Visit(const std::string& path, const std::string& name, unsigned char type) {
    struct stat st;
    if (type == DT_UNKNOWN) {
      if (::lstat(path.c_str(), &st) != 0) return;  // gone since it was listed
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (!IsHistoryFolder(name) && filter_.TakesFolder(name, false) &&
          selection_.TakesFolder(path)) {
        Walk(path);
      }
      return;
    }
    // A link is taken only when it names a file; links to folders are not
    // followed, so a walk never leaves its tree through one or loops.
    if (type == DT_LNK && (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return;
    if (type != DT_REG && type != DT_LNK) return;  // FIFOs, sockets, devices
    if (filter_.TakesFile(name, false) && selection_.TakesFile(path, name)) {
      gathered_.paths.push_back(path);
    }
  }

  const NameFilter& filter_;
  WalkSelection& selection_;
  std::ostream& err_;
  GatheredEntries& gathered_;
};

// The command line's entries, then the list's.
bool ListedEntries(const CommandLine& line, std::vector<std::string>& entries, std::ostream& err) {
  entries = line.paths;
  if (!line.files_from) return true;
  const std::string& list = *line.files_from;
  const int fd = list == "-" ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ReadNameList(fd, line.null_separated, entries);
  const int error = errno;
  // In a list, "-" is the file of that name, not standard input.
  for (std::size_t i = line.paths.size(); i < entries.size(); ++i) {
    if (entries[i] == "-") entries[i] = "./-";
  }
  if (fd > STDIN_FILENO) ::close(fd);
  if (!read) {
    err << "olvex: " << ShownName(list) << ": cannot read the list: " << std::strerror(error)
        << '\n';
  }
  return read;
}

}  // namespace

std::optional<GatheredEntries> GatherEntries(const CommandLine& line, std::ostream& err) {
  std::vector<std::string> entries;
  if (!ListedEntries(line, entries, err)) return std::nullopt;

  const NameFilter filter(line.name_rules, line.excluded_folders);
  GatheredEntries gathered;
  WalkSelection selection(line, filter, err);
  Walker walker(filter, selection, err, gathered);
  for (std::string& entry : entries) {
    struct stat st;
    const bool folder = entry != "-" && !IsDriveRoot(entry) && ::stat(entry.c_str(), &st) == 0 &&
                        S_ISDIR(st.st_mode);
    if (!folder) {
      if (entry == "-" || filter.TakesFile(entry, true)) gathered.paths.push_back(std::move(entry));
    } else if (!line.recursive) {
      gathered.paths.push_back(std::move(entry));  // skipped as a folder
    } else if (filter.TakesFolder(entry, true)) {
      const std::size_t first = gathered.paths.size();
      if (!selection.Enter(entry)) {
        gathered.failed = true;
        continue;
      }
      walker.Walk(entry);
      if (!selection.Leave(gathered.paths, first)) gathered.failed = true;
    }
  }
  return gathered;
}

}  // namespace olvex
