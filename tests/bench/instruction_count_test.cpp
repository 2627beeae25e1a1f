/*
 * Checks an instruction counter that steps through code by CPU traps, first in process and then
 * through its command. The in-process tests run assembly routines of known length through Count,
 * find each routine's slot with IndexOf, and mostly compare two runs, so that the fixed cost of
 * calling the routine cancels out. The last test feeds one corpus to the command through
 * RunCounter, parses the printed table into a Report, and compares worker counts and loop kinds.
 */
#include "bench/instruction_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/code_corpus.h"
#include "tests/support/child_process.h"

namespace olvex::bench {
namespace {

// 1 + 2 * rounds instructions: the count is known to the instruction.
[[gnu::noinline]] void CountedLoop(unsigned rounds) {
  // The count must be at least 1: ecx is decremented before it is tested, so 0 would wrap round
  // and loop 2^32 times.
  asm volatile(
      "mov %0, %%ecx\n"
      "1:\n\t"
      "dec %%ecx\n\t"
      "jnz 1b"
      :
      : "r"(rounds)
      : "ecx", "cc");
}

// One instruction that the CPU traps after each of its `size` rounds.
[[gnu::noinline]] void RepeatedCopy(std::size_t size) {
  // Both buffers hold 8192 bytes, so a larger size would run past them.
  static char from[8192], to[8192];
  void* destination = to;
  const void* source = from;
  // The instruction advances both pointers and counts the size down to 0, so all three are in-out
  // operands; the memory clobber tells the compiler that the buffers are touched.
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(size) : : "memory");
}

// Read once and shared, so that an index found by IndexOf names the same function in every
// per_function that Count returns.
const std::vector<FunctionRange>& Functions() {
  static const std::vector<FunctionRange> functions = ReadOwnFunctions();
  return functions;
}

// Takes the first function whose name contains the text. With no match it returns the size of the
// list, so callers check the index before they use it.
std::size_t IndexOf(const std::string& name) {
  const auto& functions = Functions();
  const auto found = std::find_if(functions.begin(), functions.end(), [&](const FunctionRange& f) {
    return f.name.find(name) != std::string::npos;
  });
  return static_cast<std::size_t>(found - functions.begin());
}

// Runs the routine on a single worker, with only the call between Begin and End counted. A failed
// count is recorded as a test failure and gives empty counts.
InstructionCounts Count(void (*measured)(std::size_t), std::size_t argument) {
  std::string error;
  const auto counts = CountInWorkers(
      1, Functions(),
      [&](InstructionTrap& trap, unsigned) {
        trap.Begin();
        measured(argument);
        trap.End();
      },
      error);
  EXPECT_TRUE(counts.has_value()) << error;
  return counts.value_or(InstructionCounts{});
}

// Gives CountedLoop the std::size_t parameter that Count's function pointer needs. The few
// instructions it adds are the same for any number of rounds.
void Loop(std::size_t rounds) { CountedLoop(static_cast<unsigned>(rounds)); }

TEST(InstructionCount, FindsItsOwnFunctions) {
  ASSERT_FALSE(Functions().empty());
  for (const char* name : {"CountedLoop(unsigned int)", "RepeatedCopy(unsigned long)"}) {
    const std::size_t i = IndexOf(name);
    ASSERT_LT(i, Functions().size()) << name;
    // At the address this process runs it from.
    const auto address = reinterpret_cast<std::uint64_t>(
        std::string(name).starts_with("Counted") ? reinterpret_cast<void*>(&CountedLoop)
                                                 : reinterpret_cast<void*>(&RepeatedCopy));
    EXPECT_EQ(Functions()[i].begin, address) << name;
    EXPECT_GT(Functions()[i].end, Functions()[i].begin) << name;
  }
}

TEST(InstructionCount, CountsEachInstructionOnceUnderItsFunction) {
  const std::size_t loop = IndexOf("CountedLoop(unsigned int)");
  ASSERT_LT(loop, Functions().size());
  const InstructionCounts few = Count(Loop, 10);
  const InstructionCounts many = Count(Loop, 1000);
  // Two more for each round, all of them in the loop's function.
  EXPECT_EQ(many.per_function[loop] - few.per_function[loop], 2 * 990u);
  EXPECT_EQ(many.total - few.total, 2 * 990u);
  // At least 21 for 10 rounds, and not exactly 21, because the function's own instructions around
  // the assembly, such as its return, count too.
  EXPECT_GE(few.per_function[loop], 2 * 10u + 1);
  for (const InstructionCounts* counts : {&few, &many}) {
    EXPECT_EQ(
        std::accumulate(counts->per_function.begin(), counts->per_function.end(), std::uint64_t{0}),
        counts->total);
  }
  // Counted twice alike.
  EXPECT_EQ(Count(Loop, 1000).per_function, many.per_function);
}

TEST(InstructionCount, RepeatedStringInstructionIsOne) {
  const std::size_t copy = IndexOf("RepeatedCopy(unsigned long)");
  ASSERT_LT(copy, Functions().size());
  const InstructionCounts one_round = Count(RepeatedCopy, 1);
  const InstructionCounts rounds = Count(RepeatedCopy, 4096);
  // Copying 4096 bytes rather than 1 brings 4095 more traps at the same address, yet must add
  // nothing to the count.
  EXPECT_EQ(rounds.per_function[copy], one_round.per_function[copy]);
  EXPECT_EQ(rounds.total, one_round.total);
  // Though the CPU trapped after every round.
  EXPECT_GE(rounds.traps, one_round.traps + 4095);
}

// The counter's own report, row by row: the count of each function shown,
// and of the summary rows in parentheses.
struct Report {
  std::map<std::string, std::uint64_t> rows;
  // Leaves out the summary rows, which would otherwise count the same instructions again.
  std::uint64_t Shown() const {
    std::uint64_t sum = 0;
    for (const auto& [name, count] : rows) {
      if (!name.starts_with("(")) sum += count;
    }
    return sum;
  }
};

// Returns nothing, with a test failure recorded, when the command exits with an error.
std::optional<Report> RunCounter(const std::string& corpus, const std::vector<std::string>& args) {
  testing::ChildSetup setup;
  setup.input = corpus;
  setup.out = "";
  std::vector<std::string> all = args;
  all.push_back("-");
  testing::ChildProcess counter(OLVEX_COUNT_INSTRUCTIONS, all, ".", setup);
  counter.Wait();
  EXPECT_EQ(counter.exit_code(), 0) << counter.err();
  if (counter.exit_code() != 0) return std::nullopt;
  Report report;
  std::istringstream lines(counter.out());
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long long count = 0;
    double per_line = 0;
    int name_at = 0;
    // %n stores where the name starts but is not part of sscanf's result, hence 2. Lines that
    // don't begin with two numbers, such as headings, are passed over.
    if (std::sscanf(line.c_str(), "%llu %lf %n", &count, &per_line, &name_at) == 2) {
      // Adds rather than assigns, so rows that share a name are summed.
      report.rows[line.substr(static_cast<std::size_t>(name_at))] += count;
    }
  }
  return report;
}

TEST(CountInstructions, SharesOfWorkersAddUpToTheWholeFeed) {
  const std::string corpus = MakeCodeCorpus(16 << 10);
  std::map<std::string, std::optional<Report>> by_loop;
  for (const char* loop : {"fast", "narrow", "plain"}) {
    SCOPED_TRACE(loop);
    const auto one = RunCounter(corpus, {"--loop", loop, "--piece", "2K", "--workers", "1"});
    const auto three = RunCounter(corpus, {"--loop", loop, "--piece", "2K", "--workers", "3"});
    ASSERT_TRUE(one && three);
    for (const Report* report : {&*one, &*three}) {
      const auto& rows = report->rows;
      ASSERT_TRUE(rows.contains("(total)") && rows.contains("(everything else)") &&
                  rows.contains("(the functions above)"));
      EXPECT_EQ(report->Shown(), rows.at("(the functions above)"));
      EXPECT_EQ(rows.at("(the functions above)") + rows.at("(everything else)"),
                rows.at("(total)"));
    }
    // Each function's count is exact however the feed is shared out.
    std::map<std::string, std::uint64_t> shown_one = one->rows, shown_three = three->rows;
    // Only the function rows must agree between one worker and three; the summary rows also take
    // in code outside those functions.
    std::erase_if(shown_one, [](const auto& row) { return row.first.starts_with("("); });
    std::erase_if(shown_three, [](const auto& row) { return row.first.starts_with("("); });
    EXPECT_EQ(shown_one, shown_three);
    by_loop[loop] = one;
  }
  // The fast loops run the kernel, the plain one does not and takes more.
  EXPECT_GT(by_loop["fast"]->rows.at("(the functions above)"), corpus.size() / 4);
  EXPECT_GT(by_loop["narrow"]->rows.at("(the functions above)"), corpus.size() / 4);
  // Zero here shows that the listed functions belong to the kernel alone, so the plain loop's work
  // all falls under everything else.
  EXPECT_EQ(by_loop["plain"]->rows.at("(the functions above)"), 0u);
  EXPECT_GT(by_loop["plain"]->rows.at("(total)"), by_loop["fast"]->rows.at("(total)"));
}

}  // namespace
}  // namespace olvex::bench
