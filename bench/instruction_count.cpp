#include "bench/instruction_count.h"

#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

// A symbol whose address in the running process, beside its address in the
// symbol table, gives the load base of the program (position-independent or
// not).
extern "C" [[gnu::used, gnu::noinline]] void olvex_instruction_count_anchor() { asm volatile(""); }

namespace olvex::bench {
namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct PipeCloser {
  void operator()(FILE* pipe) const { ::pclose(pipe); }
};

// The table lists functions (T, t, W, w, i) with their sizes; any without a
// size are left to the "elsewhere" count.
bool ParseSymbol(const std::string& line, std::uint64_t& address, std::uint64_t& size,
                 std::string& name) {
  std::istringstream fields(line);
  std::string address_text, size_text, type;
  if (!(fields >> address_text >> size_text >> type) || type.size() != 1 ||
      std::string("TtWwi").find(type[0]) == std::string::npos) {
    return false;
  }
  std::getline(fields >> std::ws, name);
  char* end = nullptr;
  address = std::strtoull(address_text.c_str(), &end, 16);
  if (*end != '\0') return false;
  size = std::strtoull(size_text.c_str(), &end, 16);
  return *end == '\0' && size > 0 && !name.empty();
}

}  // namespace

std::vector<FunctionRange> ReadOwnFunctions() {
  std::error_code failed;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  const std::string command = "nm -C --defined-only -S " + Quoted(self.string()) + " 2>/dev/null";
  const std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
  if (!pipe) return {};
  std::vector<FunctionRange> functions;
  std::uint64_t anchor = 0;
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    line += buffer;
    if (line.back() != '\n') continue;
    line.pop_back();
    std::uint64_t address = 0, size = 0;
    std::string name;
    if (ParseSymbol(line, address, size, name)) {
      if (name == "olvex_instruction_count_anchor") anchor = address;
      functions.push_back({address, address + size, std::move(name)});
    }
    line.clear();
  }
  if (anchor == 0) return {};
  const std::uint64_t base =
      reinterpret_cast<std::uint64_t>(&olvex_instruction_count_anchor) - anchor;
  for (FunctionRange& f : functions) {
    f.begin += base;
    f.end += base;
  }
  // Aliases (one body under two names) keep the first name listed.
  std::stable_sort(
      functions.begin(), functions.end(),
      [](const FunctionRange& a, const FunctionRange& b) { return a.begin < b.begin; });
  functions.erase(std::unique(functions.begin(), functions.end(),
                              [](const FunctionRange& a, const FunctionRange& b) {
                                return a.begin == b.begin;
                              }),
                  functions.end());
  return functions;
}

namespace {

InstructionTrap* active_trap = nullptr;  // the signal handler's way to the counts

void OnTrapSignal(int, siginfo_t*, void* context) {
  const auto* registers = &static_cast<const ucontext_t*>(context)->uc_mcontext;
  active_trap->OnTrap(static_cast<std::uint64_t>(registers->gregs[REG_RIP]));
}

constexpr unsigned kTrapFlag = 0x100;

}  // namespace

InstructionTrap::InstructionTrap(const std::vector<FunctionRange>& functions)
    : functions_(functions) {
  counts_.per_function.assign(functions.size() + 1, 0);
  if (active_trap != nullptr) return;
  struct sigaction action = {};
  action.sa_sigaction = OnTrapSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  installed_ = ::sigaction(SIGTRAP, &action, nullptr) == 0;
  if (installed_) active_trap = this;
}

InstructionTrap::~InstructionTrap() {
  if (!installed_) return;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGTRAP, &action, nullptr);
  active_trap = nullptr;
}

// Both step the stack pointer past the red zone below it first: the caller
// may keep values there that the pushed flags would overwrite.
[[gnu::noinline]] void InstructionTrap::Begin() {
  if (!installed_) return;
  at_ = 0;
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "orl %0, (%%rsp)\n\t"
      "popfq\n\t"
      "lea 128(%%rsp), %%rsp"
      :
      : "i"(kTrapFlag)
      : "memory", "cc");
}

[[gnu::noinline]] void InstructionTrap::End() {
  if (!installed_) return;
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "andl %0, (%%rsp)\n\t"
      "popfq\n\t"
      "lea 128(%%rsp), %%rsp"
      :
      : "i"(~kTrapFlag)
      : "memory", "cc");
}

void InstructionTrap::OnTrap(std::uint64_t next) {
  ++counts_.traps;
  // Where the instruction pointer stays, a repeated string instruction has
  // done one more round: still the same instruction.
  if (next == at_) return;
  // The first trap comes after the instruction that follows the one setting
  // the flag: the last of Begin's own, not counted.
  if (at_ != 0) {
    ++counts_.per_function[Find(at_)];
    ++counts_.total;
  }
  at_ = next;
}

// Tries the function found last first: a loop stays in one for many
// instructions.
std::size_t InstructionTrap::Find(std::uint64_t address) {
  if (last_found_ < functions_.size() && functions_[last_found_].begin <= address &&
      address < functions_[last_found_].end) {
    return last_found_;
  }
  const auto after =
      std::upper_bound(functions_.begin(), functions_.end(), address,
                       [](std::uint64_t a, const FunctionRange& f) { return a < f.begin; });
  if (after == functions_.begin() || address >= std::prev(after)->end) return functions_.size();
  last_found_ = static_cast<std::size_t>(std::prev(after) - functions_.begin());
  return last_found_;
}

namespace {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// What a worker sends back: its per-function counts, its total and traps.
[[noreturn]] void RunWorker(int fd, const std::vector<FunctionRange>& functions,
                            const std::function<void(InstructionTrap&, unsigned)>& part,
                            unsigned worker) {
  InstructionTrap trap(functions);
  if (!trap.ok()) ::_exit(1);
  part(trap, worker);
  std::vector<std::uint64_t> message = trap.counts().per_function;
  message.push_back(trap.counts().total);
  message.push_back(trap.counts().traps);
  ::_exit(WriteAll(fd, message.data(), message.size() * sizeof message[0]) ? 0 : 1);
}

}  // namespace

std::optional<InstructionCounts> CountInWorkers(
    unsigned workers, const std::vector<FunctionRange>& functions,
    const std::function<void(InstructionTrap&, unsigned)>& part, std::string& error) {
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
  };
  std::vector<Worker> started;
  std::fflush(nullptr);  // nothing buffered written twice
  for (unsigned w = 0; w < workers; ++w) {
    int fds[2];
    if (::pipe(fds) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      RunWorker(fds[1], functions, part, w);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      error = std::string("fork: ") + std::strerror(errno);
      break;
    }
    started.push_back({pid, fds[0]});
  }
  InstructionCounts sum;
  sum.per_function.assign(functions.size() + 1, 0);
  std::vector<std::uint64_t> message(functions.size() + 3);
  for (const Worker& worker : started) {
    const bool read = ReadAll(worker.fd, message.data(), message.size() * sizeof message[0]);
    ::close(worker.fd);
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (error.empty()) error = "a counting worker failed";
      continue;
    }
    for (std::size_t i = 0; i < sum.per_function.size(); ++i) sum.per_function[i] += message[i];
    sum.total += message[functions.size() + 1];
    sum.traps += message[functions.size() + 2];
  }
  if (!error.empty()) return std::nullopt;
  return sum;
}
}  // namespace olvex::bench
