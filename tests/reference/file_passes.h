// Both passes of FileText over a file cut into pieces, with everything they
// tell their caller, for the tests and the fuzzer to hold against each other
// and against the reference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion/file_text.h"
#include "tests/reference/pieces.h"

namespace olvex::reference {

// The fast loops the tests hold to the plain one: on AVX-512, AVX2 and SSE2
// lanes (each the next narrower one where the CPU lacks it).
inline constexpr EngineLoop kFastLoops[] = {EngineLoop::kFastMask, EngineLoop::kFastWide,
                                            EngineLoop::kFastNarrow};
inline constexpr EngineLoop kEveryLoop[] = {EngineLoop::kFast, EngineLoop::kFastMask,
                                            EngineLoop::kFastWide, EngineLoop::kFastNarrow,
                                            EngineLoop::kPlain};

inline const char* LoopName(EngineLoop loop) {
  switch (loop) {
    case EngineLoop::kFast:
      return "fast";
    case EngineLoop::kFastMask:
      return "fast mask";
    case EngineLoop::kFastWide:
      return "fast wide";
    case EngineLoop::kFastNarrow:
      return "fast narrow";
    case EngineLoop::kPlain:
      return "plain";
  }
  return "?";
}

struct FilePasses {
  std::vector<bool> scanned;                  // Scan's answer for each piece, up to a refusal
  std::optional<std::size_t> write_known_at;  // the piece after which WriteKnown first holds
  Fate scan_verdict = Fate::kNotText;
  std::vector<std::string> fed;  // Feed's output for each piece, up to a refusal
  bool feed_refused = false;
  Fate feed_verdict = Fate::kNotText;
  std::string finished;  // what Finish wrote

  bool operator==(const FilePasses&) const = default;

  // The second pass's verdict, a refusal included; it must be the first's.
  Fate FeedVerdict() const { return feed_refused ? Fate::kNotText : feed_verdict; }
  // The bytes the second pass wrote, when it was not refused.
  std::string Written() const {
    std::string written;
    for (const std::string& piece : fed) written += piece;
    return written + finished;
  }
  // Whether the verdict was known before the last piece, so that the file
  // conversion would have left the rest to the second pass.
  bool KnownEarly() const { return write_known_at && *write_known_at + 1 < scanned.size(); }
};

// The first pass goes on after WriteKnown, as it does when the replacement
// cannot be opened, so that a refused byte later on is found there too.
inline FilePasses RunFilePasses(const std::string& file, const std::vector<std::size_t>& pieces,
                                EngineLoop loop = EngineLoop::kFast) {
  FilePasses run;
  FileText probe(loop);
  const bool text = FeedInPieces(file.size(), pieces, [&](std::size_t at, std::size_t n) {
    const bool scanned = probe.Scan(file.data() + at, n);
    run.scanned.push_back(scanned);
    if (scanned && probe.WriteKnown() && !run.write_known_at) {
      run.write_known_at = run.scanned.size() - 1;
    }
    return scanned;
  });
  run.scan_verdict = text ? probe.Finish(nullptr) : Fate::kNotText;

  FileText writer(loop);
  const bool fed = FeedInPieces(file.size(), pieces, [&](std::size_t at, std::size_t n) {
    std::string out(FileText::MaxOutput(n), '\0');
    char* end = writer.Feed(file.data() + at, n, out.data());
    if (end == nullptr) return false;
    run.fed.emplace_back(out.data(), end);
    return true;
  });
  if (!fed) {
    run.feed_refused = true;
    return run;
  }
  std::string tail(TabEngine::kFinishRoom, '\0');
  char* end = tail.data();
  run.feed_verdict = writer.Finish(&end);
  run.finished.assign(tail.data(), end);
  return run;
}

}  // namespace olvex::reference
