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
#include <vector>

#include "cli/cpu_count.h"
#include "cli/text_decision.h"

namespace olvex {

// Workers for `entries` entries: one per CPU, at most kMostCheckWorkers, and
// none at all for a single entry, which the calling thread decides itself.
inline constexpr unsigned kMostCheckWorkers = 8;
unsigned CheckWorkers(std::size_t entries, const CpuCount& cpus);

// Calls decide(i, decision) for every i below `count`, on the workers, and
// tell(i, result) on this thread for i = 0, 1, ... in turn.
template <class Decide, class Tell>
void CheckInWalkOrder(std::size_t count, const CpuCount& cpus, Decide decide, Tell tell) {
  using Result = decltype(decide(std::size_t{0}, std::declval<TextDecision&>()));
  const unsigned workers = CheckWorkers(count, cpus);
  if (workers == 0) {
    TextDecision decision(cpus);
    for (std::size_t i = 0; i < count; ++i) tell(i, decide(i, decision));
    return;
  }
  std::vector<std::optional<Result>> results(count);
  const auto ready = std::make_unique<std::atomic<bool>[]>(count);
  // What a worker cannot decide (out of memory) is thrown again on this
  // thread when its turn comes, not the end of the program on the worker.
  std::vector<std::exception_ptr> thrown(count);
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    TextDecision decision(cpus);
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        results[i].emplace(decide(i, decision));
      } catch (...) {
        thrown[i] = std::current_exception();
        next.store(count, std::memory_order_relaxed);  // the rest would not be told
      }
      ready[i].store(true, std::memory_order_release);
      ready[i].notify_one();
    }
  };
  std::vector<std::jthread> pool;
  try {
    for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);
  } catch (const std::system_error&) {
    if (pool.empty()) work();  // no thread to spare: this one decides them all
  }
  for (std::size_t i = 0; i < count; ++i) {
    ready[i].wait(false, std::memory_order_acquire);
    if (thrown[i]) std::rethrow_exception(thrown[i]);
    tell(i, *results[i]);
    results[i].reset();  // what is told is not kept
  }
}

}  // namespace olvex
