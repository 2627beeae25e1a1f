#include "cli/walk_selection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <system_error>
#include <thread>

#include "cli/entry_report.h"
#include "cli/git_query.h"
#include "files/regular_file_open_posix.h"

namespace olvex {

namespace {

bool EndsWith(std::string_view name, std::string_view tail) { return name.ends_with(tail); }

// Reads `path`'s first two bytes, where it is still a regular file: the
// walk met a file there, and a link or a FIFO now in its place is not
// looked at (opening a FIFO would let its writer in, and the close end it).
// Where it cannot be opened so, the drop's own open tells what it is.
bool PathStartsWithInterpreterLine(const std::string& path) {
  struct stat st;
  const int fd = OpenRegularFileToRead(AT_FDCWD, path.c_str(), st);
  if (fd < 0) return false;
  const bool script = StartsWithInterpreterLine(fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  return script;
}

// Which of files[first + to_open[k]] start with "#!". One open per file is
// most of what a walk costs, so they are looked at on several threads.
std::vector<char> Scripts(const std::vector<std::string>& files, std::size_t first,
                          const std::vector<std::size_t>& to_open) {
  std::vector<char> scripts(to_open.size());
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < to_open.size();) {
      scripts[k] = PathStartsWithInterpreterLine(files[first + to_open[k]]) ? 1 : 0;
    }
  };
  constexpr std::size_t kFilesForAThread = 64;
  const unsigned helpers =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()) - 1, 7,
                             to_open.size() / kFilesForAThread});
  {
    std::vector<std::jthread> pool;
    try {
      for (unsigned h = 0; h < helpers; ++h) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads, or none: this one looks at what is left.
    }
    work();
  }  // every helper joined
  return scripts;
}

}  // namespace

bool StartsWithInterpreterLine(int fd, std::uint64_t size) {
  // A file that says it is shorter is not read: one that says 0 may wait.
  if (size < 2) return false;
  char start[2] = {};
  return ::pread(fd, start, 2, 0) == 2 && start[0] == '#' && start[1] == '!';
}

std::string LeftAloneReport(std::string_view path, std::string_view why) {
  return ShownName(path) + ": left alone (" + std::string(why) + "; --include converts it)";
}

std::string_view KindLeftAlone(std::string_view name) {
  // A TAB cannot indent YAML; a TAB that starts a Makefile line makes it a
  // recipe; Python refuses a mix of TABs and spaces.
  if (EndsWith(name, ".yml") || EndsWith(name, ".yaml")) return "YAML";
  // Makefile.am and Makefile.in are make's syntax too, read by automake and
  // configure.
  if (name == "Makefile" || name == "makefile" || name == "GNUmakefile" || EndsWith(name, ".mk") ||
      name == "Makefile.am" || name == "Makefile.in") {
    return "a Makefile";
  }
  if (EndsWith(name, ".py")) return "Python";
  return "";
}

WalkSelection::WalkSelection(const CommandLine& line, const NameFilter& filter, std::ostream& err)
    : filter_(filter),
      err_(err),
      verbose_(line.verbose),
      heed_ignore_(!line.no_ignore),
      look_for_scripts_(line.mode != CommandLine::Mode::kCheck) {}

bool WalkSelection::Enter(const std::string& root) {
  root_prefix_ = root.ends_with('/') ? root : root + '/';
  ignored_.clear();
  in_work_tree_ = InGitWorkTree(root);
  if (!in_work_tree_) return true;
  // Asked even with --no-ignore: the attributes need git to answer too.
  std::optional<std::vector<std::string>> ignored = IgnoredUnder(root);
  if (!ignored && FolderIgnored(root) == true) {
    // A folder that git ignores, named to be walked: the user picked it.
    if (verbose_) {
      err_ << "olvex: " << ShownName(root) << ": ignored by git, but named: its files are taken\n";
    }
    return true;
  }
  if (!ignored) {
    // Not knowing what git ignores or keeps, the walk takes nothing rather
    // than guess (git refuses a repository that another user owns).
    err_ << "olvex: " << ShownName(root)
         << ": in a git work tree, but git does not answer there (see git status);"
            " nothing in it is taken\n";
    return false;
  }
  if (heed_ignore_) ignored_ = std::move(*ignored);
  std::sort(ignored_.begin(), ignored_.end());
  return true;
}

std::string WalkSelection::Relative(const std::string& path) const {
  return path.starts_with(root_prefix_) ? path.substr(root_prefix_.size()) : path;
}

void WalkSelection::TellKind(const std::string& path, std::string_view why) {
  if (verbose_) err_ << "olvex: " << LeftAloneReport(path, why) << '\n';
}

void WalkSelection::Tell(const std::string& path, std::string_view why) {
  if (verbose_) err_ << "olvex: " << ShownName(path) << ": left alone (" << why << ")\n";
}

bool WalkSelection::TakesFolder(const std::string& path) {
  if (ignored_.empty()) return true;
  if (!std::binary_search(ignored_.begin(), ignored_.end(), Relative(path) + '/')) return true;
  Tell(path, "ignored by git");
  return false;
}

bool WalkSelection::TakesFile(const std::string& path, std::string_view name) {
  if (!ignored_.empty() && std::binary_search(ignored_.begin(), ignored_.end(), Relative(path))) {
    Tell(path, "ignored by git");
    return false;
  }
  if (filter_.Includes(name)) return true;
  if (const std::string_view kind = KindLeftAlone(name); !kind.empty()) {
    TellKind(path, kind);
    return false;
  }
  return true;  // a script is found by Leave, whose look at each file runs on several threads
}

bool WalkSelection::Leave(std::vector<std::string>& files, std::size_t first) {
  if (first >= files.size()) return true;
  const std::size_t count = files.size() - first;
  const auto name_of = [&](std::size_t i) {
    return std::string_view(files[i]).substr(files[i].rfind('/') + 1);
  };
  // Why each file is left alone, or "".
  std::vector<std::string> reasons(count);
  if (in_work_tree_) {
    std::vector<std::string> relative;
    relative.reserve(count);
    for (std::size_t i = first; i < files.size(); ++i) relative.push_back(Relative(files[i]));
    std::optional<std::vector<std::string>> kept = KeptLineEnds(root_prefix_, relative);
    if (!kept) {
      err_ << "olvex: " << ShownName(root_prefix_)
           << ": git cannot tell the attributes of its files; nothing in it is taken\n";
      files.resize(first);
      return false;
    }
    reasons = std::move(*kept);
  }
  std::vector<std::size_t> to_open;
  for (std::size_t i = 0; i < count; ++i) {
    if (look_for_scripts_ && reasons[i].empty() && !filter_.Includes(name_of(first + i))) {
      to_open.push_back(i);
    }
  }
  const std::vector<char> scripts = Scripts(files, first, to_open);
  for (std::size_t k = 0; k < to_open.size(); ++k) {
    if (scripts[k] != 0) reasons[to_open[k]] = kScriptLeftAlone;
  }

  std::size_t to = first;
  for (std::size_t i = first; i < files.size(); ++i) {
    const std::string& reason = reasons[i - first];
    if (!reason.empty() && !filter_.Includes(name_of(i))) {
      TellKind(files[i], reason);
      continue;
    }
    if (to != i) files[to] = std::move(files[i]);
    ++to;
  }
  files.resize(to);
  return true;
}

}  // namespace olvex
