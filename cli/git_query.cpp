#include "cli/git_query.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

extern char** environ;

namespace olvex {

namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Closes both ends of a pipe that are still open.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

// Variables that point git at another repository, index or object store
// than the folder's own: a hook runs with GIT_DIR and GIT_INDEX_FILE set
// for the repository it was called for, not for the folder asked about.
constexpr std::string_view kRepositoryVariables[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_COMMON_DIR",
    "GIT_OBJECT_DIRECTORY",
    "GIT_PREFIX",
    "GIT_NAMESPACE",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_GRAFT_FILE",
    "GIT_SHALLOW_FILE",
    "GIT_REPLACE_REF_BASE",
    "GIT_NO_REPLACE_OBJECTS",
    "GIT_INTERNAL_SUPER_PREFIX",
};

// This program's environment without the variables above.
std::vector<char*> GitEnvironment() {
  std::vector<char*> kept;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(std::begin(kRepositoryVariables), std::end(kRepositoryVariables), name) ==
        std::end(kRepositoryVariables)) {
      kept.push_back(*variable);
    }
  }
  kept.push_back(nullptr);
  return kept;
}

struct GitAnswer {
  int status = -1;  // the exit status; -1 when git did not exit
  std::string output;
};

// Runs git in `folder` with `arguments`, `input` on its standard input, and
// its standard error discarded; nullopt when git cannot be run.
std::optional<GitAnswer> RunGitFor(const std::string& folder,
                                   const std::vector<std::string>& arguments,
                                   const std::string& input) {
  // The input waits in a nameless file, so that git never blocks on a full
  // pipe while its output is unread.
  const std::unique_ptr<std::FILE, CloseFile> in(std::tmpfile());
  if (!in || std::fwrite(input.data(), 1, input.size(), in.get()) != input.size() ||
      std::fflush(in.get()) != 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) {
    return std::nullopt;
  }
  Pipe out;
  if (!out.ok()) return std::nullopt;

  // No hook or monitor of the repository runs on the command's behalf.
  std::vector<std::string> words = {"git", "-c", "core.fsmonitor=false", "-C", folder};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ::fileno(in.get()), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> environment = GitEnvironment();
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environment.data());
  ::posix_spawn_file_actions_destroy(&actions);
  out.CloseWrite();
  if (spawned != 0) return std::nullopt;

  std::string output;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(out.read_end(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return GitAnswer{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(output)};
}

// Its standard output, or nullopt unless it exits 0.
std::optional<std::string> RunGit(const std::string& folder,
                                  const std::vector<std::string>& arguments,
                                  const std::string& input) {
  std::optional<GitAnswer> answer = RunGitFor(folder, arguments, input);
  if (!answer || answer->status != 0) return std::nullopt;
  return std::move(answer->output);
}

std::vector<std::string> SplitNul(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace

bool InGitWorkTree(const std::string& folder) {
  std::error_code error;
  std::filesystem::path at = std::filesystem::absolute(folder, error);
  if (error) return false;
  for (;;) {
    struct stat st;
    if (::lstat((at / ".git").c_str(), &st) == 0) return true;
    if (!at.has_relative_path()) return false;
    at = at.parent_path();
  }
}

std::optional<std::vector<std::string>> IgnoredUnder(const std::string& folder) {
  std::optional<std::string> listed = RunGit(
      folder, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"}, "");
  if (!listed) return std::nullopt;
  return SplitNul(*listed);
}

std::optional<bool> FolderIgnored(const std::string& folder) {
  const std::optional<GitAnswer> answer = RunGitFor(folder, {"check-ignore", "-q", "."}, "");
  if (!answer || (answer->status != 0 && answer->status != 1)) return std::nullopt;
  return answer->status == 0;
}

std::optional<std::vector<std::string>> KeptLineEnds(const std::string& folder,
                                                     const std::vector<std::string>& paths) {
  std::vector<std::string> reasons(paths.size());
  if (paths.empty()) return reasons;
  std::string input;
  for (const std::string& path : paths) input += path + '\0';
  const std::optional<std::string> answer =
      RunGit(folder, {"check-attr", "-z", "--stdin", "text", "eol"}, input);
  if (!answer) return std::nullopt;
  // PATH NUL ATTRIBUTE NUL VALUE NUL, each path's attributes in the order
  // asked, and the paths in the order given.
  const std::vector<std::string> words = SplitNul(*answer);
  std::size_t index = 0;
  for (std::size_t i = 0; i + 2 < words.size() && index < paths.size(); i += 3) {
    while (index < paths.size() && paths[index] != words[i]) ++index;
    if (index == paths.size()) break;
    const std::string& attribute = words[i + 1];
    const std::string& value = words[i + 2];
    if (attribute == "text" && value == "unset") reasons[index] = ".gitattributes: -text";
    if (attribute == "eol" && value == "lf" && reasons[index].empty()) {
      reasons[index] = ".gitattributes: eol=lf";
    }
  }
  return reasons;
}

}  // namespace olvex
