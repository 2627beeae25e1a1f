// Counts the instructions a stretch of this program retires by having the
// CPU trap after each one (the trap flag, Linux x86-64): no hardware
// counters and no emulator needed, so it works in a VM and for any
// instruction set the CPU runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace olvex::bench {

// One function of this program, at its address in this process.
struct FunctionRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past its last byte
  std::string name;       // demangled
};

// The functions of this process's own program (its symbol table, through
// nm), sorted by address; empty where that cannot be read.
std::vector<FunctionRange> ReadOwnFunctions();

struct InstructionCounts {
  // Per entry of the function table, then one more for the addresses in
  // none of them (libraries, the dynamic loader, code without a symbol).
  std::vector<std::uint64_t> per_function;
  std::uint64_t total = 0;
  // Traps taken: a string instruction with a repeat prefix traps after each
  // round but counts as one instruction, as cachegrind counts it.
  std::uint64_t traps = 0;
};

// Counts what this thread executes between Begin and End, each instruction
// under the function it lies in. One at a time in a process: the trap's
// handler is the process's own.
class InstructionTrap {
 public:
  explicit InstructionTrap(const std::vector<FunctionRange>& functions);
  ~InstructionTrap();
  InstructionTrap(const InstructionTrap&) = delete;
  InstructionTrap& operator=(const InstructionTrap&) = delete;

  bool ok() const { return installed_; }
  // Begin and End may bracket several stretches; the counts add up.
  void Begin();
  void End();
  const InstructionCounts& counts() const { return counts_; }

  void OnTrap(std::uint64_t next);  // from the signal handler

 private:
  std::size_t Find(std::uint64_t address);

  const std::vector<FunctionRange>& functions_;
  InstructionCounts counts_;
  std::uint64_t at_ = 0;  // the instruction the trap after next reports on; 0 before the first
  std::size_t last_found_ = 0;
  bool installed_ = false;
};

// Runs part(trap, worker) for worker 0 to workers - 1, each in a forked child
// of its own, all at once, and adds up the stretches each one counted: so
// that a long run is counted in a fraction of the time, each worker counts a
// share of it. nullopt with `error` set where a child failed.
std::optional<InstructionCounts> CountInWorkers(
    unsigned workers, const std::vector<FunctionRange>& functions,
    const std::function<void(InstructionTrap& trap, unsigned worker)>& part, std::string& error);

}  // namespace olvex::bench
