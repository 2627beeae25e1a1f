#include "cli/filter_mode.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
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
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  int error_ = 0;
};

int Failed(std::ostream& err, const std::string& what, int error) {
  err << "olvex: " << what << ": " << std::strerror(error) << '\n';
  return kExitFailed;
}

}  // namespace

int RunFilter(std::ostream& err) {
  // A reader that went away is told as a write error, not by a signal.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);

  SpillBuffer held;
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
    if (text) text = probe.Scan(input.data(), size);
    if (!held.Append(input.data(), size)) {
      return Failed(err, ShownName(SpillBuffer::SpillFolder()) + ": cannot hold the input",
                    errno);
    }
  }
  const TextVerdict verdict = text ? probe.Finish(nullptr) : TextVerdict::kNotText;

  Output out;
  bool replayed = false;
  if (verdict == TextVerdict::kWrite) {
    const auto converted = std::make_unique_for_overwrite<char[]>(FileText::MaxOutput(kPiece));
    FileText writer;
    bool refused = false;
    replayed = held.Replay(kPiece, [&](const char* data, std::size_t size) {
      char* end = writer.Feed(data, size, converted.get());
      refused = end == nullptr;
      return !refused &&
             out.Write(converted.get(), static_cast<std::size_t>(end - converted.get()));
    });
    if (refused) return Failed(err, "standard input: changed while it was held", EIO);
    char* end = converted.get();
    if (replayed && writer.Finish(&end) == TextVerdict::kWrite) {
      out.Write(converted.get(), static_cast<std::size_t>(end - converted.get()));
    }
  } else {
    replayed = held.Replay(
        kPiece, [&](const char* data, std::size_t size) { return out.Write(data, size); });
  }
  if (!replayed) return Failed(err, "standard input: cannot read it back", errno);
  if (out.error() != 0) return Failed(err, "standard output: cannot write", out.error());
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
    return Failed(err, "standard output: cannot write", errno);
  }
  return kExitDone;
}

}  // namespace olvex
