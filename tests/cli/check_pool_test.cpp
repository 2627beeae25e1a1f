#include "cli/check_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace olvex {
namespace {

using namespace std::chrono_literals;

// Decisions that finish in the reverse of their order: the first entry takes
// longest. What is told must still come in the order of the entries.
TEST(CheckPool, TellsInEntryOrderWhateverOrderTheDecisionsEnd) {
  for (const std::size_t count : {0u, 1u, 2u, 7u, 64u, 301u}) {
    const CpuCount cpus(4);
    std::vector<int> decided(count, 0);
    std::vector<std::size_t> told;
    const std::thread::id caller = std::this_thread::get_id();
    bool told_elsewhere = false;
    CheckInWalkOrder(
        count, cpus,
        [&](std::size_t i, TextDecision&) {
          if (i < 8) std::this_thread::sleep_for((8 - i) * 1ms);
          ++decided[i];  // each index once, on one worker
          return "entry " + std::to_string(i);
        },
        [&](std::size_t i, const std::string& result) {
          EXPECT_EQ(result, "entry " + std::to_string(i));
          told_elsewhere |= std::this_thread::get_id() != caller;
          told.push_back(i);
        });
    ASSERT_EQ(told.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(told[i], i) << count << " entries";
      EXPECT_EQ(decided[i], 1) << "entry " << i << " of " << count;
    }
    EXPECT_FALSE(told_elsewhere);
  }
}

// The first decision can only end once a second one has started beside it:
// with one thread at a time it would wait in vain.
TEST(CheckPool, DecidesSeveralEntriesAtOnce) {
  const CpuCount cpus(2);
  std::mutex lock;
  std::condition_variable started;
  bool second_started = false;
  bool waited_in_vain = false;
  std::set<std::thread::id> threads;
  CheckInWalkOrder(
      std::size_t{2}, cpus,
      [&](std::size_t i, TextDecision&) {
        std::unique_lock held(lock);
        threads.insert(std::this_thread::get_id());
        if (i == 1) {
          second_started = true;
          started.notify_all();
        } else {
          waited_in_vain = !started.wait_for(held, 10s, [&] { return second_started; });
        }
        return i;
      },
      [](std::size_t, std::size_t) {});
  EXPECT_FALSE(waited_in_vain);
  EXPECT_EQ(threads.size(), 2u);
}

// A decision that throws on a worker (out of memory) is thrown on the
// calling thread in its turn, after the entries before it are told; it does
// not end the program on the worker.
TEST(CheckPool, AThrowOnAWorkerReachesTheCallerInTurn) {
  for (const std::size_t count :
       {std::size_t{1}, std::size_t{2}, std::size_t{40}, 3 * kMostDecidedAhead}) {
    SCOPED_TRACE(count);
    const CpuCount cpus(4);
    // The first failing, late, has the workers wait for slots past the bound.
    const std::size_t failing = count > kMostDecidedAhead ? 0 : count / 2;
    std::vector<std::size_t> told;
    EXPECT_THROW(CheckInWalkOrder(
                     count, cpus,
                     [&](std::size_t i, TextDecision&) {
                       if (i != failing) return i;
                       std::this_thread::sleep_for(50ms);
                       throw std::bad_alloc();
                     },
                     [&](std::size_t i, std::size_t) { told.push_back(i); }),
                 std::bad_alloc);
    ASSERT_EQ(told.size(), failing);
    for (std::size_t i = 0; i < failing; ++i) EXPECT_EQ(told[i], i);
  }
}

// While the first entry is being told, the workers decide the ones after it
// up to the bound and no further, whatever the length of the list.
TEST(CheckPool, DecidesNoFurtherAheadThanTheBound) {
  const CpuCount cpus(4);
  std::atomic<std::size_t> highest = 0;
  std::size_t seen = 0;
  CheckInWalkOrder(
      3 * kMostDecidedAhead, cpus,
      [&](std::size_t i, TextDecision&) {
        for (std::size_t h = highest.load(); i > h && !highest.compare_exchange_weak(h, i);) {
        }
        return i;
      },
      [&](std::size_t i, std::size_t) {
        if (i != 0) return;
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (highest.load() < kMostDecidedAhead - 1 &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);  // time to go past it, were that possible
        seen = highest.load();
      });
  EXPECT_EQ(seen, kMostDecidedAhead - 1);
}

TEST(CheckPool, WorkersFollowTheCpusAndTheEntries) {
  EXPECT_EQ(CheckWorkers(0, CpuCount(8)), 0u);
  EXPECT_EQ(CheckWorkers(1, CpuCount(8)), 0u);  // the caller decides a single entry
  EXPECT_EQ(CheckWorkers(3, CpuCount(8)), 3u);
  EXPECT_EQ(CheckWorkers(1000, CpuCount(1)), 1u);
  EXPECT_EQ(CheckWorkers(1000, CpuCount(6)), 6u);
  EXPECT_EQ(CheckWorkers(1000, CpuCount(64)), kMostCheckWorkers);
}

TEST(CheckPool, JobsAskedOverrideTheCpus) {
  EXPECT_EQ(CheckWorkers(1000, CpuCount(64), 1), 0u);   // --jobs 1: all on the caller
  EXPECT_EQ(CheckWorkers(1000, CpuCount(2), 12), 12u);  // beyond the CPUs and the default most
  EXPECT_EQ(CheckWorkers(5, CpuCount(2), 12), 5u);
  EXPECT_EQ(CheckWorkers(1, CpuCount(2), 12), 0u);
}

}  // namespace
}  // namespace olvex
