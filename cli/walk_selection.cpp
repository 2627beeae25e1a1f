#include "cli/walk_selection.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "cli/entry_report.h"
#include "cli/git_query.h"

namespace olvex {

namespace {

bool EndsWith(std::string_view name, std::string_view tail) { return name.ends_with(tail); }

// A script: its interpreter's name would end in a CR, and the system would
// look for a program of that name.
// `name` is looked up in `folder`, the walk's handle of it, never through a
// link: a folder or file swapped since it was listed leads nowhere else.
bool StartsWithInterpreterLine(int folder, std::string_view name) {
  const std::string leaf(name);
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  const int fd = ::openat(folder, leaf.c_str(), kFlags | O_NOATIME);
  const int any = fd >= 0 ? fd : ::openat(folder, leaf.c_str(), kFlags);
  if (any < 0) return false;  // the drop tells why it cannot be read
  char start[2] = {};
  const bool script = ::pread(any, start, 2, 0) == 2 && start[0] == '#' && start[1] == '!';
  ::close(any);
  return script;
}

}  // namespace

std::string_view KindLeftAlone(std::string_view name) {
  // A TAB cannot indent YAML; a TAB that starts a Makefile line makes it a
  // recipe; Python refuses a mix of TABs and spaces.
  if (EndsWith(name, ".yml") || EndsWith(name, ".yaml")) return "YAML";
  if (name == "Makefile" || name == "makefile" || name == "GNUmakefile" || EndsWith(name, ".mk")) {
    return "a Makefile";
  }
  if (EndsWith(name, ".py")) return "Python";
  return "";
}

WalkSelection::WalkSelection(const CommandLine& line, const NameFilter& filter, std::ostream& err)
    : filter_(filter), err_(err), verbose_(line.verbose), heed_ignore_(!line.no_ignore) {}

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

void WalkSelection::Tell(const std::string& path, std::string_view why) {
  if (verbose_) err_ << "olvex: " << ShownName(path) << ": left alone (" << why << ")\n";
}

bool WalkSelection::TakesFolder(const std::string& path) {
  if (ignored_.empty()) return true;
  if (!std::binary_search(ignored_.begin(), ignored_.end(), Relative(path) + '/')) return true;
  Tell(path, "ignored by git");
  return false;
}

bool WalkSelection::TakesFile(int folder, const std::string& path, std::string_view name) {
  if (!ignored_.empty() && std::binary_search(ignored_.begin(), ignored_.end(), Relative(path))) {
    Tell(path, "ignored by git");
    return false;
  }
  if (filter_.Includes(name)) return true;
  if (const std::string_view kind = KindLeftAlone(name); !kind.empty()) {
    Tell(path, std::string(kind) + "; --include converts it");
    return false;
  }
  if (StartsWithInterpreterLine(folder, name)) {
    Tell(path, "a script that starts with #!; --include converts it");
    return false;
  }
  return true;
}

bool WalkSelection::Leave(std::vector<std::string>& files, std::size_t first) {
  if (!in_work_tree_ || first >= files.size()) return true;
  std::vector<std::string> relative;
  relative.reserve(files.size() - first);
  for (std::size_t i = first; i < files.size(); ++i) relative.push_back(Relative(files[i]));
  const std::string root = root_prefix_;
  const std::optional<std::vector<std::string>> kept = KeptLineEnds(root, relative);
  if (!kept) {
    err_ << "olvex: " << ShownName(root)
         << ": git cannot tell the attributes of its files; nothing in it is taken\n";
    files.resize(first);
    return false;
  }
  std::size_t to = first;
  for (std::size_t i = first; i < files.size(); ++i) {
    const std::string& reason = (*kept)[i - first];
    const std::string_view name = std::string_view(files[i]).substr(files[i].rfind('/') + 1);
    if (!reason.empty() && !filter_.Includes(name)) {
      Tell(files[i], reason + "; --include converts it");
      continue;
    }
    if (to != i) files[to] = std::move(files[i]);
    ++to;
  }
  files.resize(to);
  return true;
}

}  // namespace olvex
