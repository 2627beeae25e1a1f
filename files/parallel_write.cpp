#include "files/parallel_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/file_text.h"
#include "conversion/tab_engine.h"
#include "conversion/text_check.h"
#include "files/input_file.h"
#include "files/replacement_file.h"

namespace olvex {

namespace {

// Below this a file is converted faster than threads are started for it.
constexpr std::uint64_t kLeastSize = std::uint64_t{8} << 20;
// Measured: a fourth thread only waits for its turn to write.
constexpr unsigned kMostThreads = 3;
// Read at a time by a worker.
constexpr std::size_t kBlock = std::size_t{64} << 10;
constexpr std::size_t kPage = 4096;
// Less than this is fed only where nothing is held to write first.
constexpr std::size_t kLeastFeed = 4096;

// Waits until `ready()`, for a moment without sleeping: longer than the
// write of a piece takes, since a thread put to sleep for each piece would
// spend longer being woken than working. Then until `word` changes, for as
// long as it takes.
template <class Ready, class T>
void Await(const Ready& ready, const std::atomic<T>& word) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
  for (int spin = 0;; ++spin) {
    if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (spin % 64 == 63 && std::chrono::steady_clock::now() > until) break;
  }
  for (;;) {
    const T seen = word.load(std::memory_order_acquire);
    if (ready()) return;
    word.wait(seen, std::memory_order_acquire);
  }
}

// Lets go of the cached pages that lie wholly within [begin, end).
void LetGo(int file, std::uint64_t begin, std::uint64_t end) {
#ifdef POSIX_FADV_DONTNEED
  const std::uint64_t from = (begin + kPage - 1) / kPage * kPage;
  const std::uint64_t to = end / kPage * kPage;
  if (to > from) {
    ::posix_fadvise(file, static_cast<off_t>(from), static_cast<off_t>(to - from),
                    POSIX_FADV_DONTNEED);
  }
#else
  (void)file, (void)begin, (void)end;
#endif
}

// The memory of one worker: what it reads, and its converted piece.
struct Room {
  char* block;
  char* out;
  std::size_t out_size;
};

class Pass {
 public:
  // Each thread has a share of one of `buffers`.
  Pass(InputFile& in, ReplacementFile& output, const ParallelWrite& how, unsigned threads,
       std::span<const std::span<char>> buffers)
      : in_(in), output_(output), how_(how), size_(in.stamp().size) {
    const std::size_t per_buffer = (threads + buffers.size() - 1) / buffers.size();
    const std::size_t share = buffers[0].size() / per_buffer / kPage * kPage;
    for (std::size_t t = 0; t < threads; ++t) {
      char* start = buffers[t / per_buffer].data() + t % per_buffer * share;
      rooms_.push_back({start, start + kBlock, share - kBlock});
    }
    // Most pieces fit their room with a quarter to spare; one that grows
    // more is written as it is converted.
    piece_ = std::max(kBlock, (share - kBlock) * 3 / 4 / kBlock * kBlock);
    pieces_ = (size_ + piece_ - 1) / piece_;
  }

  FileConversion Run() {
    std::vector<std::jthread> helpers;
    // Room for all first: once one has started, nothing but a thread that
    // cannot be had may throw here, or the others would wait for ever.
    helpers.reserve(rooms_.size());
    try {
      for (std::size_t t = 1; t < rooms_.size(); ++t) {
        helpers.emplace_back([this, t] { Work(rooms_[t]); });
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked: those there convert every piece.
    }
    Work(rooms_[0]);
    helpers.clear();  // joined
    if (result_.fate != Fate::kConverted) return result_;
    // Read no further than the file was long when opened; one that grew
    // since is changed.
    if (in_.GrewSinceOpened()) return {.fate = Fate::kChanged};
    return {.fate = CombinedVerdict(first_verdict_, false, later_changed_)};
  }

 private:
  // Takes the next piece until none is left or the pass stops.
  void Work(const Room& room) {
    for (;;) {
      const std::size_t piece = claimed_.fetch_add(1, std::memory_order_relaxed);
      if (piece >= pieces_ || stopped()) return;
      if (!Convert(piece, room)) Stop();
      if (how_.let_go_of_read_pages) {
        // Its first page stays for the piece before, which reads on to its
        // first line end.
        const std::uint64_t begin = piece * piece_;
        LetGo(in_.handle(), piece == 0 ? 0 : begin + kPage, std::min(begin + piece_, size_));
      }
    }
  }

  // Piece `piece` starts just after the first LF at or past piece * piece_
  // (the first at the file's start) and ends just after the first LF at or
  // past the next piece's start, or at the end of the file.
  bool Convert(std::size_t piece, const Room& room) {
    const std::uint64_t from = piece * piece_;
    const std::uint64_t limit = from + piece_;
    const bool first = piece == 0;
    FileText text;
    TabEngine engine(LineEnds::kFileCrLf);
    bool mine = false;  // this piece's turn to write has come
    std::size_t used = 0;
    // Writes what is converted: only in turn, so a piece that outgrows its
    // room waits for it and from then on writes as it converts.
    const auto flush = [&] {
      if (!mine) {
        if (!AwaitTurn(piece)) return false;
        mine = true;
      }
      if (!Write(room.out, used)) return false;
      used = 0;
      return true;
    };
    // As much at a time as surely fits the room that is left.
    const auto feed = [&](const char* data, std::size_t size) {
      while (size > 0) {
        const std::size_t left = room.out_size - used;
        const std::size_t fits =
            left > TabEngine::kFinishRoom ? (left - TabEngine::kFinishRoom) / 2 : 0;
        if (fits < std::min(size, kLeastFeed)) {
          if (used == 0 || !flush()) return used == 0 ? Fail({.fate = Fate::kCannotWrite}) : false;
          continue;
        }
        const std::size_t n = std::min(size, fits);
        char* end =
            first ? text.Feed(data, n, room.out + used)
                  : engine.Feed(reinterpret_cast<const unsigned char*>(data), n, room.out + used);
        if (end == nullptr) return Fail({.fate = Fate::kNotText});
        used = static_cast<std::size_t>(end - room.out);
        data += n;
        size -= n;
      }
      return true;
    };

    bool started = first;  // past the line end that the piece starts after
    for (std::uint64_t at = from;;) {
      if (stopped()) return false;
      const std::ptrdiff_t n = in_.ReadAt(room.block, kBlock, at);
      if (n < 0) return Fail({.fate = Fate::kCannotRead, .error = errno});
      if (n == 0) break;
      std::string_view block(room.block, static_cast<std::size_t>(n));
      const std::uint64_t block_at = at;
      at += block.size();
      if (!started) {
        const std::size_t lf = block.find('\n');
        if (lf == std::string_view::npos) continue;
        // A line end past the limit ends the piece before as well: this one
        // is empty.
        if (block_at + lf >= limit) return Finish(piece, first, text, engine, room, mine, 0);
        started = true;
        block.remove_prefix(lf + 1);
      }
      // The first line end at or past the limit ends the piece.
      const std::uint64_t here = at - block.size();  // where the block now starts
      const std::size_t look =
          here >= limit ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(limit - here, n));
      if (look < block.size()) {
        if (const std::size_t lf = block.find('\n', look); lf != std::string_view::npos) {
          if (!feed(block.data(), lf + 1)) return false;
          break;
        }
      }
      if (!feed(block.data(), block.size())) return false;
    }
    return Finish(piece, first, text, engine, room, mine, used);
  }

  // Ends the piece, writes what it holds in its turn and passes the turn on.
  bool Finish(std::size_t piece, bool first, FileText& text, TabEngine& engine, const Room& room,
              bool mine, std::size_t used) {
    if (room.out_size - used < TabEngine::kFinishRoom) {
      if (!mine && !AwaitTurn(piece)) return false;
      mine = true;
      if (!Write(room.out, used)) return false;
      used = 0;
    }
    char* end = room.out + used;
    if (first) {
      first_verdict_ = text.Finish(&end);
      if (first_verdict_ == Fate::kNotText) return Fail({.fate = Fate::kNotText});
    } else {
      end = engine.Finish(end);
    }
    used = static_cast<std::size_t>(end - room.out);
    if (!mine && !AwaitTurn(piece)) return false;
    if (!first) later_changed_ = later_changed_ || engine.changed();
    if (!Write(room.out, used)) return false;
    turn_.store(piece + 1, std::memory_order_release);
    turn_.notify_all();
    return true;
  }

  // Waits until the pieces before `piece` are written; false once the pass
  // stops, or is to stop.
  bool AwaitTurn(std::size_t piece) {
    Await([&] { return stopped() || turn_.load(std::memory_order_acquire) == piece; }, turn_);
    if (stopped()) return false;
    if (how_.interrupted && how_.interrupted()) return Fail({.fate = Fate::kInterrupted});
    return true;
  }

  // In turn only.
  bool Write(const char* data, std::size_t size) {
    if (output_.Write(data, size)) return true;
    return Fail({.fate = Fate::kCannotWrite});
  }

  bool stopped() const { return stop_.load(std::memory_order_acquire); }
  // Records the first reason the pass stops; always false.
  bool Fail(const FileConversion& why) {
    bool expected = false;
    if (failed_.compare_exchange_strong(expected, true)) result_ = why;
    Stop();
    return false;
  }
  void Stop() {
    stop_.store(true, std::memory_order_release);
    turn_.store(kNoTurn, std::memory_order_release);  // a change that wakes those waiting
    turn_.notify_all();
  }
  static constexpr std::size_t kNoTurn = ~std::size_t{0};

  InputFile& in_;
  ReplacementFile& output_;
  const ParallelWrite& how_;
  std::uint64_t size_;
  std::vector<Room> rooms_;
  std::uint64_t piece_ = kBlock;
  std::size_t pieces_ = 0;

  std::atomic<std::size_t> claimed_ = 0;  // the next piece to take
  std::atomic<std::size_t> turn_ = 0;     // the next piece to write
  std::atomic<bool> stop_ = false;
  std::atomic<bool> failed_ = false;
  FileConversion result_{.fate = Fate::kConverted};  // set once, by Fail
  // Set in turn.
  Fate first_verdict_ = Fate::kNothingToChange;
  bool later_changed_ = false;
};

}  // namespace

unsigned ParallelWriteThreads(std::uint64_t size) {
  if (size < kLeastSize) return 0;
  return std::min(std::thread::hardware_concurrency(), kMostThreads);
}

FileConversion WriteInParallel(InputFile& in, ReplacementFile& output, const ParallelWrite& how) {
  if (how.threads < 2) return {.fate = Fate::kCannotRead, .error = EINVAL};
  // As much again as the caller lends, so that a piece is large enough for
  // the threads to seldom wait for one another.
  const auto own = std::make_unique_for_overwrite<char[]>(how.room.size());
  const std::span<char> buffers[] = {how.room, {own.get(), how.room.size()}};
  Pass pass(in, output, how, how.threads, buffers);
  return pass.Run();
}

}  // namespace olvex
