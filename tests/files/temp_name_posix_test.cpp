// The hidden names of new files: drawn from one generator for the run, by
// any thread, never twice the same.
#include "files/temp_name_posix.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace olvex {
namespace {

bool HasNameForm(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix + ".olvex-") || name.size() != prefix.size() + 7 + 8) return false;
  for (const char c : name.substr(prefix.size() + 7)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

TEST(TempName, IsHiddenBesideItsTargetAndShortEnoughForAnyFolder) {
  const struct {
    std::string leaf;
    std::string prefix;  // what the name starts with, before ".olvex-"
  } cases[] = {
      {"a.txt", ".a.txt"}, {"", "."}, {std::string(300, 'n'), "." + std::string(199, 'n')}};
  TempNames names;
  for (const auto& c : cases) {
    const std::string name = names.Next(c.leaf);
    EXPECT_TRUE(HasNameForm(name, c.prefix)) << name;
    EXPECT_LE(name.size(), 215u);
  }
}

// Threads of one run draw from the same generator, which the first draw
// seeds: no name comes twice, so that no new file waits for a name that
// another of ours holds.
TEST(TempName, NamesDrawnOnSeveralThreadsAllDiffer) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5000;
  std::vector<std::vector<std::string>> drawn(kThreads);
  TempNames names;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, &names, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(names.Next("f.txt"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& names : drawn) all.insert(names.begin(), names.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads} * kEach);
}

}  // namespace
}  // namespace olvex
