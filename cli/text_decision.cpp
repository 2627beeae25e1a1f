#include "cli/text_decision.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "conversion/text_check.h"

namespace olvex {

namespace {

// Stretches are worth a thread of their own from this size on.
constexpr std::uint64_t kMinStretch = std::uint64_t{16} << 20;
constexpr unsigned kMostThreads = 8;
constexpr std::size_t kPiece = TextDecision::kPiece;
// How far past a cut the next line end is looked for.
constexpr std::size_t kLineSearch = std::size_t{1} << 16;

// Where the stretches start: the first at 0, each later one just after the
// first LF at or past its even share of the file. A share with no LF near
// its start joins the stretch before it.
std::vector<std::uint64_t> Starts(const InputFile& file, std::uint64_t size, unsigned count) {
  std::vector<std::uint64_t> starts = {0};
  const PageBuffer window(kLineSearch);
  for (unsigned k = 1; k < count; ++k) {
    const std::uint64_t cut = size / count * k;
    const std::ptrdiff_t n = file.ReadAt(window.data(), kLineSearch, cut);
    if (n <= 0) break;
    const void* lf = std::memchr(window.data(), '\n', static_cast<std::size_t>(n));
    if (lf == nullptr) continue;
    const std::uint64_t start =
        cut + static_cast<std::size_t>(static_cast<const char*>(lf) - window.data()) + 1;
    if (start > starts.back() + FileText::kSampleSize && start < size) starts.push_back(start);
  }
  return starts;
}

struct Stretch {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  // Results.
  Fate first_verdict = Fate::kNothingToChange;
  bool refused = false;
  bool changed = false;
  int error = 0;
};

// Scans one stretch, read at its offsets; `stop` ends it early once the file
// is known not to be text, or a read failed.
void ScanStretch(const InputFile& file, Stretch& stretch, std::atomic<bool>& stop) {
  const PageBuffer buffer(kPiece);
  FileText first;
  LaterStretch later;
  const bool is_first = stretch.begin == 0;
  bool ok = true;
  for (std::uint64_t at = stretch.begin; ok && !stop.load(std::memory_order_relaxed);) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, stretch.end - at));
    if (want == 0) break;
    const std::ptrdiff_t n = file.ReadAt(buffer.data(), want, at);
    if (n < 0) {
      stretch.error = errno;
      stop = true;
      return;
    }
    if (n == 0) break;
    at += static_cast<std::uint64_t>(n);
    ok = is_first ? first.Scan(buffer.data(), static_cast<std::size_t>(n))
                  : later.Scan(buffer.data(), static_cast<std::size_t>(n));
  }
  if (is_first) {
    stretch.first_verdict = ok ? first.Finish(nullptr) : Fate::kNotText;
    stretch.refused = stretch.first_verdict == Fate::kNotText;
  } else {
    stretch.refused = !ok;
    stretch.changed = ok && later.Finish();
  }
  if (stretch.refused) stop = true;
}

}  // namespace

bool TextDecision::Decide(InputFile& file, Fate& verdict) {
  // A read of the file stops short only at its end, where the next would
  // give nothing: it is not asked.
  bool at_end = false;
  const auto read = [this, &file, &at_end](char* buffer, std::size_t size) {
    if (at_end) return std::ptrdiff_t{0};
    const std::ptrdiff_t n = file.Read(buffer, size);
    if (n < 0) Fail(file.failure(), file.error());
    at_end = n >= 0 && static_cast<std::size_t>(n) < size;
    return n;
  };
  const std::uint64_t size = file.stamp().size;
  if (size < 2 * kMinStretch) return DecideInOrder(read, verdict);
  const auto threads = static_cast<unsigned>(
      std::min<std::uint64_t>({cpus_->Get(), kMostThreads, size / kMinStretch}));
  if (threads < 2) return DecideInOrder(read, verdict);
  const std::vector<std::uint64_t> starts = Starts(file, size, threads);
  if (starts.size() < 2) return DecideInOrder(read, verdict);

  std::vector<Stretch> stretches(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    stretches[i].begin = starts[i];
    stretches[i].end = i + 1 == starts.size() ? size : starts[i + 1];
  }
  std::atomic<bool> stop = false;
  {
    std::vector<std::jthread> workers;
    try {
      for (std::size_t i = 1; i < stretches.size(); ++i) {
        workers.emplace_back(ScanStretch, std::cref(file), std::ref(stretches[i]), std::ref(stop));
      }
    } catch (const std::system_error&) {
      // No thread to spare: the workers started stop at once, and the whole
      // file is read in order instead.
      stop = true;
      workers.clear();
      return DecideInOrder(read, verdict);
    }
    ScanStretch(file, stretches[0], stop);
  }  // the workers are joined here
  // Read no further than the file was long when opened; one that grew is
  // changed, as it is for the drop.
  if (!stop && file.GrewSinceOpened()) {
    return Fail(Fate::kChanged, 0);
  }
  bool later_refused = false;
  bool later_changed = false;
  for (const Stretch& stretch : stretches) {
    if (stretch.error != 0) return Fail(Fate::kCannotRead, stretch.error);
    if (&stretch == &stretches[0]) continue;
    later_refused = later_refused || stretch.refused;
    later_changed = later_changed || stretch.changed;
  }
  verdict = CombinedVerdict(stretches[0].first_verdict, later_refused, later_changed);
  return true;
}

bool TextDecision::DecideStream(int fd, Fate& verdict) {
  return DecideInOrder(
      [this, fd](char* buffer, std::size_t size) {
        for (;;) {
          const ssize_t n = ::read(fd, buffer, size);
          if (n >= 0) return static_cast<std::ptrdiff_t>(n);
          if (errno != EINTR) {
            Fail(Fate::kCannotRead, errno);
            return std::ptrdiff_t{-1};
          }
        }
      },
      verdict);
}

template <class Read>
bool TextDecision::DecideInOrder(Read read, Fate& verdict) {
  FileText text;
  for (;;) {
    const std::ptrdiff_t n = read(buffer_.data(), kPiece);
    if (n < 0) return false;
    if (n == 0) break;
    if (!text.Scan(buffer_.data(), static_cast<std::size_t>(n))) {
      verdict = Fate::kNotText;
      return true;
    }
  }
  verdict = text.Finish(nullptr);
  return true;
}

}  // namespace olvex
