// A few threads kept for the length of one conversion, so that its rounds
// of work (each a set of numbered tasks) need no new threads each.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace olvex {

class WorkCrew {
 public:
  // A task: the number of the task and the number of the worker that runs
  // it (below workers()). It must not throw.
  using Task = std::function<void(std::size_t task, unsigned worker)>;

  // Starts up to `wanted` - 1 threads beside the caller's; fewer where the
  // system has no more to give (never an exception).
  explicit WorkCrew(unsigned wanted) noexcept;
  ~WorkCrew();
  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;

  // The threads that take part, the caller's among them: at least 1.
  unsigned workers() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // Runs task(i, worker) for every i below `count`, each once, on the
  // crew's threads and the caller's; returns once all have ended. The
  // caller's thread first runs `first`, if given, which must not throw
  // either, while the others begin the tasks.
  void Run(std::size_t count, const Task& task,
           const std::function<void()>& first = nullptr) noexcept;

 private:
  void Help(unsigned worker) noexcept;
  void TakeTasks(unsigned worker) noexcept;

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable work_came_;
  std::condition_variable work_done_;
  // Guarded by mutex_.
  std::size_t round_ = 0;
  unsigned busy_ = 0;  // helpers still in the round
  bool ending_ = false;
  // Of the round under way, set before it starts.
  const Task* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_ = 0;
};

}  // namespace olvex
