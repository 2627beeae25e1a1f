#include "batch/drop_workers.h"

#ifndef _WIN32
#include "files/held_folder_posix.h"
#endif

#include <chrono>
#include <system_error>
#include <utility>

#include "files/outcome.h"
#include "files/signals_blocked.h"

namespace olvex {

namespace {

// How often a turn that waits looks up from its wait.
constexpr auto kLookUpEvery = std::chrono::milliseconds(10);
// How often the preparations are looked at for a source opened for writing
// elsewhere. The program that opened it is let through by the lease watch
// at once; the look only drops the new content early, and takes the lock
// that the workers take between their files.
constexpr auto kWatchEvery = std::chrono::milliseconds(5);

}  // namespace

bool DropWorkers::Stop::Requested() { return pool_.stopping_; }

DropWorkers::DropWorkers(unsigned workers, std::size_t count, std::size_t ahead, Fetch fetch,
                         Prepare prepare)
    : count_(count),
      ahead_(ahead == 0 ? 1 : ahead),
      fetch_(std::move(fetch)),
      prepare_(std::move(prepare)) {
  const SignalsBlocked blocked;
  try {
    threads_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: those there prepare what they can.
  } catch (const std::bad_alloc&) {
  }
}

DropWorkers::~DropWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  more_work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DropWorkers::Work() {
  Stop stop(*this);
#ifdef _WIN32
  FolderCache* const folders = nullptr;
#else
  FolderCache own_folders;
  FolderCache* folders = &own_folders;
#endif
  std::unique_lock lock(mutex_);
  for (;;) {
    // Once starved, a worker prepares nothing more, but still lets go of
    // what the turn hands it: the replaced files hold the room it lacks.
    more_work_.wait(lock, [&] {
      return stopping_ || (!starved_ && next_ < first_ + slots_.size()) || !to_let_go_.empty();
    });
    if (!to_let_go_.empty()) {
      std::vector<std::shared_ptr<const void>> holds = std::move(to_let_go_);
      to_let_go_.clear();
      lock.unlock();
      holds.clear();
      lock.lock();
      continue;
    }
    if (stopping_) return;
    const std::size_t index = next_++;
    std::optional<PreparedEntry> prepared;
    try {
      const Names names = slots_[index - first_].names;
      lock.unlock();
      prepared = prepare_(index, names, stop, folders);
    } catch (...) {
      // No room to prepare it: it is converted at its turn.
      prepared.reset();
    }
    if (!lock.owns_lock()) lock.lock();
    if (prepared && ShortOfRoom(prepared->outcome)) {
      starved_ = true;
#ifndef _WIN32
      own_folders = {};  // its folder too
#endif
      for (Slot& other : slots_) other.prepared.reset();
    }
    if (starved_) prepared.reset();
    // The caller takes a slot only once it is done: this one is still there.
    Slot& slot = slots_[index - first_];
    slot.prepared = std::move(prepared);
    slot.done = true;
    if (index == first_ || starved_) done_.notify_one();
  }
}

std::optional<PreparedEntry> DropWorkers::Take(std::size_t index,
                                               const std::function<bool()>& between) {
  if (threads_.empty()) return std::nullopt;
  // The names of the entries the workers may go on to: fetched here, as the
  // drop list is the calling thread's, in batches once half of those ahead
  // are taken, so that the workers are woken once for many.
  std::size_t fetched;
  {
    const std::lock_guard lock(mutex_);
    fetched = first_ + slots_.size();
  }
  std::vector<Names> fresh;
  if (fetched <= index + ahead_ / 2) {
    for (std::size_t j = fetched; j < count_ && j <= index + ahead_; ++j) {
      fresh.push_back(fetch_(j));
    }
  }
  std::unique_lock lock(mutex_);
  for (Names& names : fresh) slots_.push_back(Slot{std::move(names), false, false, std::nullopt});
  if (!fresh.empty()) more_work_.notify_all();
  if (slots_.empty() || first_ != index) return std::nullopt;
  // Left to its turn: no worker took it, and none will.
  const auto abandoned = [&] { return starved_ && next_ <= first_; };
  while (!slots_.front().done && !abandoned()) {
    if (done_.wait_for(lock, kLookUpEvery, [&] { return slots_.front().done || abandoned(); })) {
      break;
    }
    lock.unlock();
    const bool go_on = between();
    lock.lock();
    if (!go_on) return std::nullopt;
  }
  std::optional<PreparedEntry> prepared = std::move(slots_.front().prepared);
  slots_.pop_front();
  ++first_;
  // None of the entries left is taken by a worker now.
  if (next_ < first_) next_ = first_;
  return prepared;
}

void DropWorkers::LetGo(std::vector<std::shared_ptr<const void>> holds) {
  if (holds.empty() || threads_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    try {
      to_let_go_.insert(to_let_go_.end(), std::make_move_iterator(holds.begin()),
                        std::make_move_iterator(holds.end()));
    } catch (...) {
      return;  // let go of here, with `holds`
    }
  }
  more_work_.notify_one();
}

void DropWorkers::LetGoOfTouched() {
  const auto now = std::chrono::steady_clock::now();
  if (now - watched_ < kWatchEvery) return;
  watched_ = now;
  const std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) {
    if (!slot.done || !slot.prepared || slot.prepared->file == nullptr) continue;
    if (slot.prepared->file->SourceUntouchedAsHeard()) continue;
    slot.prepared->outcome = {.fate = slot.prepared->file->failure()};
    slot.prepared->file.reset();
  }
}

}  // namespace olvex
