/*
 * Reads standard input to its end while a first FileText judges the bytes and a SpillBuffer holds
 * them, then replays them to standard output, either through a second FileText that converts them
 * or as they are. The verdict needs the whole input, so writing starts only after it, except when
 * memory runs out: PassThrough then copies what is held and what is still unread. Output keeps the
 * first write error, and later writes and the exit status go by it.
 */
#include "cli/filter_mode.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "cli/entry_report.h"
#include "cli/exit_status.h"
#include "cli/page_buffer.h"
#include "cli/spill_buffer.h"
#include "conversion/file_text.h"

namespace olvex {

namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

// Standard output, with the first write error kept.
class Output {
 public:
  bool Write(const char* data, std::size_t size) {
    while (size > 0 && error_ == 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, size);
      if (n < 0) {
        // Setting error_ ends the loop at its condition; EINTR leaves it 0, so the same bytes are
        // tried again.
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      written_ = true;
    }
    return error_ == 0;
  }
  int error() const { return error_; }
  bool written() const { return written_; }

 private:
  int error_ = 0;
  bool written_ = false;
};

int Failed(std::ostream& err, const std::string& what, int error) {
  err << "olvex: " << what << ": " << std::strerror(error) << '\n';
  return kExitFailed;
}

// Out of memory before anything was written: what was read, and the rest
// of the input, go out unchanged, in pieces that need no more memory.
// `unheld` is what was read last and could not be held.
bool PassThrough(SpillBuffer& held, Output& out, const char* unheld = nullptr,
                 std::size_t unheld_size = 0) {
  char piece[1 << 14];
  try {
    if (!held.Replay(sizeof piece,
                     [&](const char* data, std::size_t size) { return out.Write(data, size); })) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Replay also returns true when `out` stopped it; this call catches that, since Write fails once
  // an error is kept, even for size 0.
  if (!out.Write(unheld, unheld_size)) return false;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 && out.error() == 0;
    if (!out.Write(piece, static_cast<std::size_t>(n))) return false;
  }
}

int Filter(std::ostream& err, SpillBuffer& held, Output& out) {
  FileText probe;
  bool text = true;
  const PageBuffer input(kPiece);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, input.data(), kPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(err, "standard input: cannot read", errno);
    }
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    // Once the bytes are found not to be text, scanning stops but reading goes on, as the whole
    // input still has to come out.
    if (text) text = probe.Scan(input.data(), size);
    bool appended = false;
    try {
      // With full reads of 1 MiB, eight pieces just fill the 8 MiB memory limit and the ninth
      // moves everything to the spill file.
      appended = held.Append(input.data(), size);
    } catch (const std::bad_alloc&) {
      if (!PassThrough(held, out, input.data(), size)) throw;
      err << "olvex: out of memory: the input was passed through unchanged\n";
      return kExitFailed;
    }
    if (!appended) {
      return Failed(err, ShownName(SpillBuffer::SpillFolder()) + ": cannot hold the input", errno);
    }
  }
  const Fate verdict = text ? probe.Finish(nullptr) : Fate::kNotText;

  bool replayed = false;
  if (verdict == Fate::kConverted) {
    // Allocated before the first write, so that running out of memory here still lets RunFilter
    // pass the input through. Room for one piece is enough, as each is written out before the next
    // is fed.
    const auto converted = std::make_unique_for_overwrite<char[]>(FileText::MaxOutput(kPiece));
    FileText writer;
    bool refused = false;
    replayed = held.Replay(kPiece, [&](const char* data, std::size_t size) {
      char* end = writer.Feed(data, size, converted.get());
      refused = end == nullptr;
      return !refused &&
             out.Write(converted.get(), static_cast<std::size_t>(end - converted.get()));
    });
    // Tested before `replayed`, which is true as well when the callback stops the replay.
    if (refused) return Failed(err, "standard input: changed while it was held", EIO);
    char* end = converted.get();
    if (replayed && writer.Finish(&end) == Fate::kConverted) {
      out.Write(converted.get(), static_cast<std::size_t>(end - converted.get()));
    }
  } else {
    replayed = held.Replay(
        kPiece, [&](const char* data, std::size_t size) { return out.Write(data, size); });
  }
  if (!replayed) return Failed(err, "standard input: cannot read it back", errno);
  if (out.error() != 0) return Failed(err, "standard output: cannot write", out.error());
  // Some file systems report a failed write only at close, so success is not returned before it.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
    return Failed(err, "standard output: cannot write", errno);
  }
  return kExitDone;
}

}  // namespace

int RunFilter(std::ostream& err) {
  // A reader that went away is told as a write error, not by a signal.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);

  SpillBuffer held;
  Output out;
  try {
    return Filter(err, held, out);
  } catch (const std::bad_alloc&) {
    // Once bytes are out, a replay from the start would repeat them. `held` is declared outside
    // the try block so that its bytes are still here.
    if (!out.written() && PassThrough(held, out)) {
      err << "olvex: out of memory: the input was passed through unchanged\n";
    } else {
      err << "olvex: out of memory: the output is incomplete\n";
    }
    return kExitFailed;
  }
}

}  // namespace olvex
