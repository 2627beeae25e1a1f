/*
 * Hands rounds of numbered tasks to a fixed set of threads: Run publishes a round under the mutex,
 * helpers and caller draw numbers from one shared counter, and the last helper done wakes the
 * caller.
 */
#include "conversion/work_crew.h"

#include <exception>

namespace olvex {

WorkCrew::WorkCrew(unsigned wanted) noexcept {
  try {
    helpers_.reserve(wanted > 1 ? wanted - 1 : 0);
    for (unsigned worker = 1; worker < wanted; ++worker) {
      helpers_.emplace_back([this, worker] { Help(worker); });
    }
  } catch (const std::exception&) {
    // No thread (std::system_error) or no memory for one: those started do
    // the work.
  }
}

WorkCrew::~WorkCrew() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  work_came_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkCrew::Run(std::size_t count, const Task& task,
                   const std::function<void()>& first) noexcept {
  {
    const std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    // Counts even helpers that wake too late to get a task: Run must outwait them all, since they
    // still read `task_`, which points to the caller's object.
    busy_ = static_cast<unsigned>(helpers_.size());
    ++round_;
  }
  work_came_.notify_all();
  if (first) first();
  TakeTasks(0);
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [this] { return busy_ == 0; });
}

void WorkCrew::Help(unsigned worker) noexcept {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // A helper that starts waiting after the notify still sees the new round number.
      work_came_.wait(lock, [&] { return ending_ || round_ != seen; });
      if (ending_) return;
      seen = round_;
    }
    TakeTasks(worker);
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      last = --busy_ == 0;
    }
    if (last) work_done_.notify_one();
  }
}

void WorkCrew::TakeTasks(unsigned worker) noexcept {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    // Each worker draws one number past the end: 3 tasks on 2 workers leave the counter at 5.
    if (i >= count_) return;
    (*task_)(i, worker);
  }
}

}  // namespace olvex
