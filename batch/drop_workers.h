// Workers that convert the entries of a drop ahead of their turn: each takes
// the next entry, reads its status and converts a file into its complete new
// content, which has no name yet, touching nothing that the drop shares. The
// turns stay on the calling thread, in drop order: there the commit queue
// takes a preparation only where it still holds. At most `ahead` entries
// past the turn are prepared, so that few files and descriptors are held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "files/interruption.h"
#include "files/prepare_conversion.h"
#include "files/prepared_entry.h"
#include "files/walked_root.h"

namespace olvex {

class DropWorkers {
 public:
  struct Names {
    std::filesystem::path path;
    WalkedRoot beneath;  // the walked folder, if any
  };
  // On the calling thread, for each entry in turn, before any worker sees it.
  using Fetch = std::function<Names(std::size_t index)>;
  // On a worker: the entry's preparation, or none where it is left to its
  // turn. Asks `stop` between the pieces of a file. `folders` is the
  // worker's own (POSIX; null elsewhere): the folders it opened for the
  // entries before, which the next entry may share.
  using Prepare = std::function<std::optional<PreparedEntry>(
      std::size_t index, const Names& names, Interruption& stop, FolderCache* folders)>;

  DropWorkers(unsigned workers, std::size_t count, std::size_t ahead, Fetch fetch, Prepare prepare);
  DropWorkers(const DropWorkers&) = delete;
  DropWorkers& operator=(const DropWorkers&) = delete;
  // Stops every worker inside or after its file under way and drops what
  // was prepared: none of it has a name.
  ~DropWorkers();

  // The preparation of entry `index`, the next in turn, once a worker has
  // made it. While it waits, `between` is called now and then; once it
  // returns false, Take returns none at once.
  std::optional<PreparedEntry> Take(std::size_t index, const std::function<bool()>& between);
  // Lets go of `holds` on the workers (the last close of a replaced file
  // frees its blocks, which takes long), between the entries they prepare.
  void LetGo(std::vector<std::shared_ptr<const void>> holds);
  // Drops the preparations whose file another program opened for writing
  // meanwhile; their entries are converted at their turn.
  void LetGoOfTouched();

  // How many workers run: fewer than asked where the system gave no more.
  std::size_t running() const { return threads_.size(); }

 private:
  struct Slot {
    Names names;
    bool taken = false;  // by a worker
    bool done = false;
    std::optional<PreparedEntry> prepared;
  };
  class Stop final : public Interruption {
   public:
    explicit Stop(const DropWorkers& pool) : pool_(pool) {}
    bool Requested() override;

   private:
    const DropWorkers& pool_;
  };

  void Work();

  const std::size_t count_;
  const std::size_t ahead_;
  Fetch fetch_;
  Prepare prepare_;
  mutable std::mutex mutex_;
  std::condition_variable more_work_;                   // for the workers: an entry to prepare
  std::condition_variable done_;                        // for the turn: an entry prepared
  std::deque<Slot> slots_;                              // from entry first_ on, as far as fetched
  std::vector<std::shared_ptr<const void>> to_let_go_;  // holds for a worker to let go of
  std::size_t first_ = 0;                               // the entry in turn
  std::size_t next_ = 0;                                // the next entry for a worker
  std::atomic<bool> stopping_ = false;
  // A preparation found no room (disk space, descriptors): what the
  // workers hold ahead may be what the turn lacks, so it is let go and the
  // rest of the drop is converted at its turns.
  bool starved_ = false;
  // The last look at the preparations' sources.
  std::chrono::steady_clock::time_point watched_{};
  std::vector<std::thread> threads_;
};

}  // namespace olvex
