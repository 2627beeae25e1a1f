// --check over many files on several threads. Each entry is decided on one
// of the workers, each with a TextDecision of its own; the results are told
// on the calling thread in the order of the entries, each as soon as it and
// every entry before it are decided, so the output reads as if one thread
// had done it all.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cpu_count.h"
#include "cli/text_decision.h"

namespace olvex {

// Workers for `entries` entries: `jobs` when asked (--jobs), else one per
// CPU, at most kMostCheckWorkers; none at all for a single entry or for one
// job, where the calling thread decides every entry itself.
inline constexpr unsigned kMostCheckWorkers = 8;
unsigned CheckWorkers(std::size_t entries, const CpuCount& cpus, unsigned jobs = 0);

// Entries decided ahead of the next one to tell, at most: what waits to be
// told stays small however long the list is.
inline constexpr std::size_t kMostDecidedAhead = 1024;

// Each worker thread keeps a descriptor table of its own where the system
// allows it: the opens and closes of thousands of small files then wait for
// no other worker. A descriptor that decide opens on a worker stays there.
void OnWorkerStart();

// Calls decide(i, worker) for every i below `count`, on the workers, and
// tell(i, result) on this thread for i = 0, 1, ... in turn. Each worker has
// a Worker of its own, made from `cpus`, which it keeps from one entry to
// the next. A result holds no descriptor: one opened on a worker is that
// worker's alone.
template <class Worker = TextDecision, class Decide, class Tell>
void CheckInWalkOrder(std::size_t count, const CpuCount& cpus, Decide decide, Tell tell,
                      unsigned jobs = 0) {
  using Result = decltype(decide(std::size_t{0}, std::declval<Worker&>()));
  const auto in_order = [&] {
    Worker decision(cpus);
    for (std::size_t i = 0; i < count; ++i) tell(i, decide(i, decision));
  };
  const unsigned workers = CheckWorkers(count, cpus, jobs);
  if (workers == 0) return in_order();

  // Entry i waits in slot i % kMostDecidedAhead; the slot's mark is i + 1
  // once the result is in, 0 while it is free.
  const std::size_t slots = std::min(count, kMostDecidedAhead);
  std::vector<std::optional<Result>> results(slots);
  const auto marks = std::make_unique<std::atomic<std::size_t>[]>(slots);
  // What a worker cannot decide (out of memory) is thrown again on this
  // thread when its turn comes, not the end of the program on the worker.
  std::vector<std::exception_ptr> thrown(slots);
  std::atomic<bool> stopped = false;  // thrown on this thread: no more is told
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> told = 0;
  const auto work = [&] {
    OnWorkerStart();
    Worker decision(cpus);
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      // The slot is free once entry i - slots is told.
      for (std::size_t t = told.load(std::memory_order_acquire); i >= t + slots && !stopped;
           t = told.load(std::memory_order_acquire)) {
        told.wait(t, std::memory_order_acquire);
      }
      if (stopped) return;
      try {
        results[i % slots].emplace(decide(i, decision));
      } catch (...) {
        thrown[i % slots] = std::current_exception();
        next.store(count, std::memory_order_relaxed);  // what follows would not be told
      }
      marks[i % slots].store(i + 1, std::memory_order_release);
      marks[i % slots].notify_one();
    }
  };
  std::vector<std::jthread> pool;
  try {
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those there decide everything.
  }
  if (pool.empty()) return in_order();
  for (std::size_t i = 0; i < count; ++i) {
    std::atomic<std::size_t>& mark = marks[i % slots];
    for (std::size_t m = mark.load(std::memory_order_acquire); m != i + 1;
         m = mark.load(std::memory_order_acquire)) {
      mark.wait(m, std::memory_order_acquire);
    }
    if (thrown[i % slots]) {
      stopped = true;
      told.store(count + slots, std::memory_order_release);  // wakes the workers to stop
      told.notify_all();
      std::rethrow_exception(thrown[i % slots]);
    }
    tell(i, *results[i % slots]);
    results[i % slots].reset();
    told.store(i + 1, std::memory_order_release);
    told.notify_all();
  }
}

}  // namespace olvex
