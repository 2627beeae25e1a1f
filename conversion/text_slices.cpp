#include "conversion/text_slices.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "conversion/prefault.h"
#include "conversion/tab_engine.h"
#include "conversion/work_crew.h"

namespace olvex {
namespace {

// Below this one engine converts the text as soon or sooner, warm or in a
// fresh process (measured at 2, 4 and 8 MiB; at 8 MiB threads take a fresh
// process's call from 9.7 to 6.4 ms).
constexpr std::size_t kLeastSize = std::size_t{8} << 20;
// More threads gain nothing at 256 MiB, warm or in a fresh process (4, 8, 12
// and 15 measured on 15 cores): they share the memory's bandwidth.
constexpr unsigned kMostThreads = 8;

struct Slice {
  std::size_t begin = 0;  // of the input
  std::size_t end = 0;
  std::size_t length = 0;  // of its output
  std::size_t at = 0;      // where its output starts in the result
  bool changed = false;
  bool refused = false;
};

// Converts one slice with an engine of its own, a piece at a time: `room(n)`
// says where the output of n input bytes goes (with the engine's room after
// it) and `put(out, end)` takes it; false when the text is refused or `put`
// says so. Stops early, with false, once `stop` is set.
template <class Room, class Put>
bool ConvertSlice(const std::string& text, Slice& slice, std::size_t piece,
                  const std::atomic<bool>& stop, const Room& room, const Put& put) {
  TabEngine engine(LineEnds::kKeep);
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = slice.begin; at < slice.end; at += piece) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::size_t n = std::min(piece, slice.end - at);
    char* out = room(n);
    char* end = engine.Feed(data + at, n, out);
    if (end == nullptr) {
      slice.refused = true;
      return false;
    }
    if (!put(out, end)) return false;
  }
  // Nothing is held after an LF; the last slice may end elsewhere.
  char* out = room(0);
  if (!put(out, engine.Finish(out))) return false;
  slice.changed = engine.changed();
  return true;
}

// Gives `converted` (with room reserved for it) the size `total`, which
// writes all of it: its pages, the main cost of a call in a fresh process,
// are mapped a part at a time on the other threads, and the caller's thread
// sets the size part by part right behind them.
void SizeBehindMapping(WorkCrew& crew, std::string& converted, std::size_t total,
                       const SliceWork& how) {
  const std::size_t part = std::max<std::size_t>(how.mapped_part, 1);
  if (!how.prefault || crew.workers() < 2 || total <= part) {
    converted.resize(total);
    return;
  }
  const std::size_t parts = (total + part - 1) / part;
  std::vector<std::atomic<bool>> mapped(parts);
  char* const data = converted.data();
  crew.Run(
      parts,
      [&](std::size_t i, unsigned) {
        PrefaultPages(data + i * part, std::min(part, total - i * part));
        mapped[i].store(true, std::memory_order_release);
      },
      // Only the other threads take the parts, so this waits for no task of
      // its own; within what is reserved, a resize throws nothing.
      [&] {
        for (std::size_t i = 0; i < parts; ++i) {
          // A part takes a few milliseconds at most. Not atomic wait: built
          // with mingw-w64 and run in Wine, its wake-up was lost and the call hung.
          while (!mapped[i].load(std::memory_order_acquire)) std::this_thread::yield();
          converted.resize(std::min(total, (i + 1) * part));
        }
      });
}

// The share of `size` that slice `k` of `slices` would start at.
std::size_t Share(std::size_t size, unsigned k, unsigned slices) {
  return size / slices * k + size % slices * k / slices;
}

}  // namespace

unsigned ConversionThreads(std::size_t size) {
  if (size < kLeastSize) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

std::vector<std::size_t> SliceStarts(const std::string& text, unsigned slices) {
  std::vector<std::size_t> starts{0};
  const std::size_t size = text.size();
  for (unsigned k = 1; k < slices; ++k) {
    // Looked for up to the next share only: a text of long lines is read
    // once over, not once for each slice.
    const std::size_t from = std::max(Share(size, k, slices), starts.back());
    const std::size_t to = k + 1 < slices ? Share(size, k + 1, slices) : size;
    if (from >= to) continue;
    const void* lf = std::memchr(text.data() + from, '\n', to - from);
    if (lf == nullptr) continue;
    const std::size_t start =
        static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
    if (start < size) starts.push_back(start);
  }
  return starts;
}

int ConvertInSlices(std::string& text, int force, const SliceWork& how) noexcept {
  try {
    const unsigned threads = std::max(how.threads, 1u);
    const std::vector<std::size_t> starts =
        SliceStarts(text, how.slices != 0 ? how.slices : threads);
    std::vector<Slice> slices(starts.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
      slices[i].begin = starts[i];
      slices[i].end = i + 1 < slices.size() ? starts[i + 1] : text.size();
    }
    const std::size_t piece = std::max<std::size_t>(how.piece, 1);
    const std::size_t staging_size = TabEngine::MaxOutput(piece);
    WorkCrew crew(static_cast<unsigned>(std::min<std::size_t>(threads, slices.size())));
    const auto staging = std::make_unique_for_overwrite<char[]>(staging_size * crew.workers());
    const auto staged = [&](unsigned worker) { return staging.get() + staging_size * worker; };

    // First the length of every slice's output, so that each can be written
    // straight to its place in a result of the exact size; a text refused,
    // or one that needs no change, costs no result at all.
    std::atomic<bool> stop = false;
    crew.Run(slices.size(), [&](std::size_t i, unsigned worker) {
      Slice& slice = slices[i];
      const auto room = [&](std::size_t) { return staged(worker); };
      const auto put = [&](const char* out, const char* end) {
        slice.length += static_cast<std::size_t>(end - out);
        return true;
      };
      // A refused slice refuses the text: the others need not go on.
      if (!ConvertSlice(text, slice, piece, stop, room, put) && slice.refused) {
        stop.store(true, std::memory_order_relaxed);
      }
    });
    std::size_t total = 0;
    bool changed = false;
    for (Slice& slice : slices) {
      if (slice.refused) return 1;
      slice.at = total;
      total += slice.length;
      changed = changed || slice.changed;
    }
    if (force == 0 && !changed) return 1;

    std::string converted;
    converted.reserve(total);
    SizeBehindMapping(crew, converted, total, how);

    // The engine may write past the end of what it returns, so a piece goes
    // through the staging buffer where that would reach the next slice's
    // bytes. The second run must give what the first counted; a slice that
    // would not fit its place (it cannot) fails the conversion. The last
    // slice first: where there are fewer threads than slices, each slice's
    // next has been written before it, and nothing of it may be lost.
    std::atomic<bool> failed = false;
    crew.Run(slices.size(), [&](std::size_t i, unsigned worker) {
      const Slice& slice = slices[slices.size() - 1 - i];
      char* const place = converted.data() + slice.at;
      std::size_t written = 0;
      const auto room = [&](std::size_t n) {
        return slice.length - written >= TabEngine::MaxOutput(n) ? place + written : staged(worker);
      };
      const auto put = [&](const char* out, const char* end) {
        const auto n = static_cast<std::size_t>(end - out);
        if (n > slice.length - written) return false;
        if (out != place + written) std::memcpy(place + written, out, n);
        written += n;
        return true;
      };
      Slice again = slice;
      again.length = 0;
      if (!ConvertSlice(text, again, piece, failed, room, put) || written != slice.length) {
        failed.store(true, std::memory_order_relaxed);
      }
    });
    if (failed.load()) return 1;
    text = std::move(converted);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;  // the text stays as it was
  } catch (const std::exception&) {
    return 1;  // a result longer than a string holds (std::length_error), say
  }
}

}  // namespace olvex
