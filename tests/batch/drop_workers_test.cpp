// The workers of a drop: what they see of the entries, how far ahead of the
// turn they go, and that only the calling thread meets the signals.
#include "batch/drop_workers.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace olvex {
namespace {

// A preparation that carries the entry's index as its error, to be told
// apart.
PreparedEntry Marked(std::size_t index) {
  PreparedEntry entry;
  entry.outcome = {.fate = Fate::kNothingToChange, .error = static_cast<int>(index)};
  return entry;
}

TEST(DropWorkers, HandsOutEachEntryOnceInTurnAndGoesNoFurtherAheadThanAllowed) {
  constexpr std::size_t kCount = 300;
  constexpr std::size_t kAhead = 5;
  std::atomic<std::size_t> turn = 0;
  std::atomic<std::size_t> furthest = 0;  // the most a worker was ahead of the turn
  std::mutex mutex;
  std::multiset<std::size_t> prepared;
  std::set<std::thread::id> fetchers;
  const auto fetch = [&](std::size_t index) {
    const std::lock_guard lock(mutex);
    fetchers.insert(std::this_thread::get_id());
    return DropWorkers::Names{"f" + std::to_string(index) + ".txt", {}};
  };
  const auto prepare = [&](std::size_t index, const DropWorkers::Names& names, Interruption&,
                           FolderCache*) {
    EXPECT_EQ(names.path, "f" + std::to_string(index) + ".txt");
    const std::size_t ahead = index - turn.load();
    for (std::size_t seen = furthest.load();
         ahead > seen && !furthest.compare_exchange_weak(seen, ahead);) {
    }
    const std::lock_guard lock(mutex);
    prepared.insert(index);
    // Every third entry is left to its turn.
    return index % 3 == 0 ? std::optional<PreparedEntry>{} : Marked(index);
  };
  DropWorkers workers(4, kCount, kAhead, fetch, prepare);
  ASSERT_GT(workers.running(), 0u);
  for (std::size_t i = 0; i < kCount; ++i) {
    turn = i;
    const std::optional<PreparedEntry> entry = workers.Take(i, [] { return true; });
    if (i % 3 == 0) {
      EXPECT_FALSE(entry.has_value()) << i;
    } else {
      ASSERT_TRUE(entry.has_value()) << i;
      EXPECT_EQ(entry->outcome.error, static_cast<int>(i));
    }
  }
  EXPECT_LE(furthest.load(), kAhead);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(prepared.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(prepared.count(i), 1u) << i;
  EXPECT_EQ(fetchers, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(DropWorkers, AWaitingTurnLooksUpAndAStopEndsTheWorkersInsideTheirFile) {
  std::atomic<bool> inside = false;
  std::atomic<int> stops_seen = 0;
  const auto prepare = [&](std::size_t, const DropWorkers::Names&, Interruption& stop,
                           FolderCache*) {
    inside = true;
    // A long file, asked between its pieces.
    while (!stop.Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++stops_seen;
    return std::optional<PreparedEntry>{};
  };
  int looks = 0;
  {
    DropWorkers workers(
        2, 10, 4, [](std::size_t) { return DropWorkers::Names{}; }, prepare);
    ASSERT_GT(workers.running(), 0u);
    // The turn gives up once its look says so, without the entry.
    const std::optional<PreparedEntry> entry = workers.Take(0, [&] { return ++looks < 3; });
    EXPECT_FALSE(entry.has_value());
    EXPECT_EQ(looks, 3);
    EXPECT_TRUE(inside);
  }
  // Every worker that had a file under way was told to stop, and the pool
  // waited for it.
  EXPECT_GE(stops_seen.load(), 1);
  EXPECT_LE(stops_seen.load(), 2);
}

#ifndef _WIN32
TEST(DropWorkers, OnlyTheCallingThreadMeetsTheSignals) {
  std::mutex mutex;
  std::vector<sigset_t> masks;
  const auto prepare = [&](std::size_t, const DropWorkers::Names&, Interruption&, FolderCache*) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    const std::lock_guard lock(mutex);
    masks.push_back(mask);
    return std::optional<PreparedEntry>{};
  };
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  {
    DropWorkers workers(
        3, 6, 6, [](std::size_t) { return DropWorkers::Names{}; }, prepare);
    for (std::size_t i = 0; i < 6; ++i) workers.Take(i, [] { return true; });
  }
  ASSERT_EQ(masks.size(), 6u);
  for (const sigset_t& mask : masks) {
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGCHLD}) {
      EXPECT_EQ(sigismember(&mask, signal), 1) << "open to signal " << signal;
    }
    // A fault that the thread itself raises must still reach it.
    EXPECT_EQ(sigismember(&mask, SIGSEGV), 0);
  }
  // The calling thread's own mask is as it was.
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}
#endif

}  // namespace
}  // namespace olvex
