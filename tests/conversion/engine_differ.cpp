/*
 * Plays a stress case through the plain loop and another loop, keeps what each run told its caller
 * as a list of labelled items, and takes the first item that differs as the fault. FindFault
 * drives it all: Run picks the runner for a path, Difference and FirstDifference compare two
 * traces, Shrink repeats that comparison on ever simpler cases, and AsCode and Describe print the
 * result. The runners share one set of input pages and one of output pages, so each piece
 * overwrites the one before, and outputs are copied into the trace before the next piece is
 * placed.
 */
#include "tests/conversion/engine_differ.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "conversion/file_text.h"
#include "tests/reference/pieces.h"

namespace olvex::testing {
namespace {

// Bytes after an output room that no loop may write.
constexpr std::size_t kCanaries = 64;
constexpr char kCanary = '\x5A';
// Bytes after a piece that is not at the guard, set to ones that would
// change the output of a loop that took them in: line ends and TABs.
constexpr std::size_t kPoisonAfter = 320;

// Both flags as text, so that a wrong flag shows up in a trace the same way as a wrong byte does.
std::string Flags(const TabEngine& engine) {
  return std::string("changed=") + (engine.changed() ? "1" : "0") +
         " saw_lf=" + (engine.saw_lf() ? "1" : "0");
}

// The number is enough here: two traces only need equal text for equal verdicts.
std::string FateName(Fate fate) { return "fate " + std::to_string(static_cast<int>(fate)); }

std::string Label(const char* what, std::size_t piece) {
  return std::string(what) + " of piece " + std::to_string(piece);
}

// A value short enough to read in a report.
std::string Shown(const std::string& value) {
  // The limit counts bytes before they become code, so the printed form can be longer: a byte such
  // as 0x80 takes four characters. Traces are compared on the full values; this cut touches only
  // the report.
  constexpr std::size_t kMost = 400;
  if (value.size() <= kMost) return AsCode(value);
  return AsCode(value.substr(0, kMost)) + " ... (" + std::to_string(value.size()) + " bytes)";
}

}  // namespace

const char* PathName(Path path) {
  switch (path) {
    case Path::kKeepEnds:
      return "TabEngine, line ends kept";
    case Path::kFileEnds:
      return "TabEngine, file line ends";
    case Path::kFileText:
      return "FileText";
    case Path::kScan:
      return "TabEngine::Scan, file line ends";
  }
  return "?";
}

// Besides the piece, the input needs space for the shift of up to 63 bytes and for the poison.
// With `largest` 1000 and offset 63 the poison ends at 63 + 1000 + 320 = 1383, within the 1384
// asked for.
EngineDiffer::EngineDiffer(std::size_t largest)
    : input_(largest + 64 + kPoisonAfter), output_(TabEngine::MaxOutput(largest) + kCanaries) {}

// Copies `n` bytes of `text` from `at` into the input pages. The pointer holds good only until the
// next call, which reuses the same pages. The caller keeps `at + n` within the text and `n` within
// the size given to the constructor.
const unsigned char* EngineDiffer::Place(const std::string& text, std::size_t at, std::size_t n,
                                         const Placement& placement) {
  unsigned char* to = nullptr;
  if (placement.end_at_guard) {
    // The piece's last byte is the last one before the guard, so reading even in[n] faults.
    to = input_.end() - n;
  } else {
    // The remainder keeps the shift in 0 to 63, the range the constructor left space for; an
    // offset of 70 acts as 6.
    to = input_.begin() + placement.offset % 64;
    const std::size_t poison =
        std::min(kPoisonAfter, static_cast<std::size_t>(input_.end() - (to + n)));
    // A read past this piece meets no guard at once, so it has to show in the output instead.
    // Writing the pattern afresh each time also covers what a longer earlier piece left there.
    for (std::size_t i = 0; i < poison; ++i) to[n + i] = i % 2 == 0 ? '\n' : '\t';
  }
  std::memcpy(to, text.data() + at, n);
  return to;
}

char* EngineDiffer::Room(std::size_t room) {
  // Counted back from the end of the pages so that the canaries touch the guard: a room of 100
  // starts 164 bytes before the end. The room itself is not cleared and still holds bytes of
  // earlier outputs.
  char* const out = reinterpret_cast<char*>(output_.end()) - kCanaries - room;
  std::memset(out + room, kCanary, kCanaries);
  return out;
}

// The canaries sit at the same place for every room, so `room` serves the message alone. The
// number told is the index of the first changed canary, counted from 0: "0 bytes past" is the byte
// right after the room.
std::optional<std::string> EngineDiffer::CanariesHurt(std::size_t room) const {
  const char* const canaries = reinterpret_cast<const char*>(output_.end()) - kCanaries;
  for (std::size_t i = 0; i < kCanaries; ++i) {
    if (canaries[i] != kCanary) {
      return "wrote " + std::to_string(i) + " bytes past its room of " + std::to_string(room);
    }
  }
  return std::nullopt;
}

// Sorts a fault by where its address lies: up to 65536 bytes past the input pages, before the
// piece, or past the output room, tried in that order. The text gives distances instead of
// addresses, so it can be compared between runs and read in a report.
void EngineDiffer::AddFault(Trace& trace, const Fault& fault, const unsigned char* in,
                            std::size_t n, const char* out, std::size_t room,
                            std::size_t piece) const {
  const std::uintptr_t at = fault.address;
  const auto in_begin = reinterpret_cast<std::uintptr_t>(in);
  const auto out_end = reinterpret_cast<std::uintptr_t>(out) + room;
  std::string what = "a fault at an address outside the piece and its room";
  // Finish reads no input: `in` is null there.
  if (in != nullptr && at >= in_begin + n &&
      at < reinterpret_cast<std::uintptr_t>(input_.end()) + 65536) {
    // Counted from the piece's end: for a piece of 100 at the guard, touching in[100] gives 0
    // bytes past the end of its 100.
    what = "read the guard page, " + std::to_string(at - (in_begin + n)) +
           " bytes past the end of its " + std::to_string(n);
  } else if (in != nullptr && at < in_begin && at + 65536 >= in_begin) {
    what = "read " + std::to_string(in_begin - at) + " bytes before its start";
  } else if (at >= out_end && at < out_end + 65536) {
    // The canaries lie between the room and the guard, so a write that reaches the first guarded
    // byte is told as 64 bytes past the room.
    what = "wrote into the guard page, " + std::to_string(at - out_end) +
           " bytes past its room of " + std::to_string(room);
  }
  trace.items.push_back({Label("memory", piece), what});
}

// One engine takes all the pieces, so its state carries over from piece to piece as it would for a
// real caller. The trace ends at the first fault, hurt room or refusal, and how far it got is
// itself part of the comparison.
Trace EngineDiffer::RunEngine(const StressCase& c, EngineLoop loop, LineEnds ends) {
  Trace trace;
  TabEngine engine(ends, loop);
  std::size_t piece = 0;
  const bool whole =
      reference::FeedInPieces(c.text.size(), c.pieces, [&](std::size_t at, std::size_t n) {
        const unsigned char* in = Place(c.text, at, n, c.placement);
        const std::size_t room = TabEngine::MaxOutput(n);
        char* const out = Room(room);
        char* end = nullptr;
        // The fault is looked at first: after one, `end` was not assigned and the room may be half
        // written.
        if (const auto fault = CatchingFaults([&] { end = engine.Feed(in, n, out); })) {
          AddFault(trace, *fault, in, n, out, room, piece);
          return false;
        }
        // Looked at before the answer, so that a loop that overruns its room and then refuses is
        // reported for the overrun.
        if (const auto hurt = CanariesHurt(room)) {
          trace.items.push_back({Label("room", piece), *hurt});
          return false;
        }
        if (end == nullptr) {
          trace.items.push_back({Label("answer", piece), "refused"});
          return false;
        }
        // Copied now, because the next piece's room lies over this one.
        trace.items.push_back({Label("output", piece), std::string(out, end)});
        // Taken after each piece, so a flag set a piece too early or too late is seen even if the
        // flags agree at the end.
        trace.items.push_back({Label("flags after", piece), Flags(engine)});
        ++piece;
        return true;
      });
  // After a stop there is nothing to finish; Finish runs only on a text that was taken whole.
  if (!whole) return trace;
  char* const out = Room(TabEngine::kFinishRoom);
  char* end = nullptr;
  if (const auto fault = CatchingFaults([&] { end = engine.Finish(out); })) {
    AddFault(trace, *fault, nullptr, 0, out, TabEngine::kFinishRoom, piece);
    return trace;
  }
  // Unlike in the pieces, a hurt room does not end the trace here: the output and flags below are
  // still recorded.
  if (const auto hurt = CanariesHurt(TabEngine::kFinishRoom)) {
    trace.items.push_back({"Finish's room", *hurt});
  }
  trace.items.push_back({"Finish's output", std::string(out, end)});
  trace.items.push_back({"flags at the end", Flags(engine)});
  return trace;
}

// Drives two FileText objects over the same pieces, one that only scans and one that writes. The
// second pass runs even when the first refused the text, so the piece at which Feed refuses is
// compared as well.
Trace EngineDiffer::RunFileText(const StressCase& c, EngineLoop loop) {
  Trace trace;
  // The first pass, on after the verdict is known, as when the replacement
  // cannot be opened, so that a refused byte later on is looked for too.
  FileText probe(loop);
  std::size_t piece = 0;
  bool faulted = false;
  const bool text =
      reference::FeedInPieces(c.text.size(), c.pieces, [&](std::size_t at, std::size_t n) {
        const unsigned char* in = Place(c.text, at, n, c.placement);
        bool scanned = false;
        if (const auto fault = CatchingFaults(
                [&] { scanned = probe.Scan(reinterpret_cast<const char*>(in), n); })) {
          // Scan is given no room, hence the null output and the size 0.
          AddFault(trace, *fault, in, n, nullptr, 0, piece);
          faulted = true;
          return false;
        }
        // One of three values: "text", "text, write known" or "refused". This pins down the piece
        // at which the verdict becomes known, not just the verdict.
        trace.items.push_back(
            {Label("Scan", piece), std::string(scanned ? "text" : "refused") +
                                       (scanned && probe.WriteKnown() ? ", write known" : "")});
        ++piece;
        return scanned;
      });
  // A fault and a refusal both leave `text` false; `faulted` tells them apart. A refusal goes on
  // to the verdict and the second pass, a fault ends the trace.
  if (faulted) return trace;
  // The probe is asked for its verdict only if it took every piece; after a refusal the verdict is
  // put in as kNotText without calling Finish.
  trace.items.push_back(
      {"first pass's verdict", FateName(text ? probe.Finish(nullptr) : Fate::kNotText)});

  FileText writer(loop);
  piece = 0;
  const bool fed =
      reference::FeedInPieces(c.text.size(), c.pieces, [&](std::size_t at, std::size_t n) {
        const unsigned char* in = Place(c.text, at, n, c.placement);
        const std::size_t room = FileText::MaxOutput(n);
        char* const out = Room(room);
        char* end = nullptr;
        if (const auto fault = CatchingFaults(
                [&] { end = writer.Feed(reinterpret_cast<const char*>(in), n, out); })) {
          AddFault(trace, *fault, in, n, out, room, piece);
          faulted = true;
          return false;
        }
        if (const auto hurt = CanariesHurt(room)) {
          trace.items.push_back({Label("Feed's room", piece), *hurt});
          faulted = true;
          return false;
        }
        if (end == nullptr) {
          trace.items.push_back({Label("Feed", piece), "refused"});
          return false;
        }
        trace.items.push_back({Label("Feed's output", piece), std::string(out, end)});
        ++piece;
        return true;
      });
  if (!fed) return trace;
  char* const out = Room(TabEngine::kFinishRoom);
  // Finish moves this pointer on by what it writes; left where it is, it gives an empty output.
  char* end = out;
  Fate verdict = Fate::kNotText;
  if (const auto fault = CatchingFaults([&] { verdict = writer.Finish(&end); })) {
    AddFault(trace, *fault, nullptr, 0, out, TabEngine::kFinishRoom, piece);
    return trace;
  }
  if (const auto hurt = CanariesHurt(TabEngine::kFinishRoom)) {
    trace.items.push_back({"Finish's room", *hurt});
  }
  trace.items.push_back({"second pass's verdict", FateName(verdict)});
  trace.items.push_back({"Finish's output", std::string(out, end)});
  return trace;
}

// Past a file's first bytes FileText leaves the engine once the verdict is
// known; a later stretch of --check scans with the engine alone, up to its
// first change.
Trace EngineDiffer::RunScan(const StressCase& c, EngineLoop loop) {
  Trace trace;
  TabEngine engine(LineEnds::kFileCrLf, loop);
  std::size_t piece = 0;
  const bool whole =
      reference::FeedInPieces(c.text.size(), c.pieces, [&](std::size_t at, std::size_t n) {
        const unsigned char* in = Place(c.text, at, n, c.placement);
        bool text = false;
        if (const auto fault = CatchingFaults([&] { text = engine.Scan(in, n); })) {
          AddFault(trace, *fault, in, n, nullptr, 0, piece);
          return false;
        }
        // Scan writes no bytes, so the flags after each piece are all there is to compare.
        trace.items.push_back({Label("Scan", piece), text ? Flags(engine) : "refused"});
        ++piece;
        return text;
      });
  if (!whole) return trace;
  engine.FinishScan();
  trace.items.push_back({"flags at the end", Flags(engine)});
  return trace;
}

// A path without a case here would give both loops an empty trace, and two empty traces count as
// equal. A new Path therefore needs its case here as well as its place in kEveryPath.
Trace EngineDiffer::Run(const StressCase& c, EngineLoop loop, Path path) {
  switch (path) {
    case Path::kKeepEnds:
      return RunEngine(c, loop, LineEnds::kKeep);
    case Path::kFileEnds:
      return RunEngine(c, loop, LineEnds::kFileCrLf);
    case Path::kFileText:
      return RunFileText(c, loop);
    case Path::kScan:
      return RunScan(c, loop);
  }
  return {};
}

std::optional<std::string> EngineDiffer::Difference(const StressCase& c, EngineLoop loop,
                                                    Path path) {
  // These are two arguments of one call, so the compiler may run either first. Both use the same
  // pages, one after the other, and each trace owns copies of its bytes.
  return FirstDifference(Run(c, EngineLoop::kPlain, path), Run(c, loop, path));
}

std::optional<std::string> FirstDifference(const Trace& expected, const Trace& actual) {
  const std::size_t common = std::min(expected.items.size(), actual.items.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Trace::Item& want = expected.items[i];
    const Trace::Item& got = actual.items[i];
    if (want == got) continue;
    // Different labels mean the runs parted in kind, for example an output against a refusal, so
    // comparing the values byte by byte would tell nothing.
    if (want.label != got.label) {
      return "where the plain loop gave " + want.label + " " + Shown(want.value) + ", it gave " +
             got.label + " " + Shown(got.value);
    }
    // Stops at the end of the shorter value: "ab" against "abc" gives byte 2, the shorter one's
    // length.
    std::size_t at = 0;
    while (at < want.value.size() && at < got.value.size() && want.value[at] == got.value[at]) {
      ++at;
    }
    return want.label + ": expected " + Shown(want.value) + "\n  actual   " + Shown(got.value) +
           "\n  (first difference at byte " + std::to_string(at) + ")";
  }
  // All shared items are equal here, so only a longer trace can still differ, and its first extra
  // item is at index `common`.
  if (expected.items.size() == actual.items.size()) return std::nullopt;
  if (expected.items.size() > common) {
    const Trace::Item& want = expected.items[common];
    return "it stopped where the plain loop gave " + want.label + " " + Shown(want.value);
  }
  const Trace::Item& got = actual.items[common];
  return "it went on with " + got.label + " " + Shown(got.value);
}

namespace {

// The pieces of `text` that end just after an LF (the last may not).
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    // The LF stays with its line, so joining the lines gives the text back exactly: "a\nb" is
    // "a\n" and "b". An empty text has no lines.
    const std::size_t to = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(from, to - from));
    from = to;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

// True for a byte that Shrink may still turn into 'a'. TABs, spaces, LF and CR stay as they are,
// and 'a' itself is left out so that a text already reduced offers nothing more to try.
bool Plain(char c) { return c != '\t' && c != ' ' && c != '\n' && c != '\r' && c != 'a'; }

}  // namespace

// A greedy search: `c` is the simplest failing case so far, each step alters a copy, and the copy
// replaces `c` only if it still fails. Rounds repeat because a cut in one step can make room for
// another, until a whole round takes nothing or the budget is spent. The case passed in is taken
// to fail and is not tried first.
StressCase Shrink(StressCase c, const std::function<bool(const StressCase&)>& fails,
                  std::size_t budget) {
  std::size_t tries = 0;
  const auto take_if_fails = [&](const StressCase& smaller) {
    // The budget counts calls of `fails`, which are the costly part. Once it is spent every
    // candidate is turned down, so the remaining steps run out without changing `c`.
    if (tries >= budget) return false;
    ++tries;
    if (!fails(smaller)) return false;
    c = smaller;
    return true;
  };
  for (bool progress = true; progress && tries < budget;) {
    progress = false;
    // Pieces: the whole text at once, one size alone, one size fewer.
    if (c.pieces != std::vector<std::size_t>{0}) {
      StressCase t = c;
      t.pieces = {0};
      progress |= take_if_fails(t);
    }
    // The set is a copy, so replacing `c` inside the loop does not disturb it, and a size used
    // twice is tried once. From {17, 64} it tries {17}, then {64} if that did not fail.
    for (const std::size_t size : std::set<std::size_t>(c.pieces.begin(), c.pieces.end())) {
      if (c.pieces.size() == 1) break;
      StressCase t = c;
      t.pieces = {size};
      progress |= take_if_fails(t);
    }
    for (std::size_t i = 0; c.pieces.size() > 1 && i < c.pieces.size(); ++i) {
      StressCase t = c;
      t.pieces.erase(t.pieces.begin() + static_cast<std::ptrdiff_t>(i));
      if (take_if_fails(t)) {
        progress = true;
        // The next size has moved into this index. At 0 the unsigned index wraps round and the
        // loop's ++i brings it back to 0.
        --i;
      }
    }
    if (!c.placement.end_at_guard || c.placement.offset != 0) {
      StressCase t = c;
      t.placement = {};
      progress |= take_if_fails(t);
    }
    // Whole lines, in runs from half of them down to one.
    for (std::size_t run = std::max<std::size_t>(LinesOf(c.text).size() / 2, 1); run >= 1;
         run /= 2) {
      for (std::size_t at = 0;; at += run) {
        // Split again for each try, since `c.text` changes whenever a cut is taken. A single
        // remaining line is left to the byte step below.
        std::vector<std::string> lines = LinesOf(c.text);
        if (at >= lines.size() || lines.size() <= 1) break;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
                    lines.begin() + static_cast<std::ptrdiff_t>(std::min(at + run, lines.size())));
        StressCase t = c;
        t.text = Joined(lines);
        if (take_if_fails(t)) {
          progress = true;
          at -= run;  // the same place again, now holding the next lines
        }
      }
      if (run == 1) break;
    }
    // Bytes, in runs from half of the text down to one.
    for (std::size_t run = std::max<std::size_t>(c.text.size() / 2, 1); run >= 1; run /= 2) {
      for (std::size_t at = 0; at < c.text.size();) {
        StressCase t = c;
        // erase stops at the end of the text, so the last run may be shorter. After a cut `at`
        // stays put, as the following bytes have moved there. A text of 10 bytes is tried in runs
        // of 5, 2 and 1.
        t.text.erase(at, run);
        if (take_if_fails(t)) {
          progress = true;
        } else {
          at += run;
        }
      }
      if (run == 1) break;
    }
    // Plainer bytes in the same places: runs of them made 'a'.
    for (std::size_t run = std::max<std::size_t>(c.text.size() / 2, 1); run >= 1; run /= 2) {
      // Moves on even after a success, because replacing bytes keeps the length.
      for (std::size_t at = 0; at < c.text.size(); at += run) {
        StressCase t = c;
        bool plainer = false;
        for (std::size_t i = at; i < std::min(at + run, t.text.size()); ++i) {
          if (Plain(t.text[i])) {
            t.text[i] = 'a';
            plainer = true;
          }
        }
        // Without this check an unchanged copy would fail just as `c` does and count as progress,
        // and the rounds would go on until the budget was gone.
        if (plainer) progress |= take_if_fails(t);
      }
      if (run == 1) break;
    }
  }
  return c;
}

// Builds a list of parts, each a quoted literal or a std::string(n, 'c'), and joins them with +.
// Two literals never stand next to each other in the list, because a literal is closed only before
// a run or at the end.
std::string AsCode(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string literal;
  const auto end_literal = [&] {
    if (!literal.empty()) parts.push_back("\"" + literal + "\"");
    literal.clear();
  };
  bool after_hex = false;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A NUL goes out as a counted item at any length, since a std::string built from a literal
    // ends at the first NUL. Other bytes need a run of 12; 11 equal ones are spelled out.
    if (run >= 12 || c == 0) {
      end_literal();
      char item[40];
      // A quote or a backslash would need an escape inside the character literal, so it takes the
      // hex form like the unprintable bytes; a run of TABs comes out as '\x09'.
      if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
        std::snprintf(item, sizeof item, "std::string(%zu, '%c')", run, c);
      } else {
        std::snprintf(item, sizeof item, "std::string(%zu, '\\x%02X')", run, c);
      }
      parts.push_back(item);
      after_hex = false;
      i += run;
      continue;
    }
    const bool hex_digit = std::isxdigit(c) != 0;
    if (after_hex && hex_digit) literal += "\" \"";  // "\x80" "a", not "\x80a"
    after_hex = false;
    if (c == '\t') {
      literal += "\\t";
    } else if (c == '\n') {
      literal += "\\n";
    } else if (c == '\r') {
      literal += "\\r";
    } else if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      literal += static_cast<char>(c);
    } else {
      char item[8];
      std::snprintf(item, sizeof item, "\\x%02X", c);
      literal += item;
      after_hex = true;
    }
    ++i;
  }
  end_literal();
  if (parts.empty()) return "std::string()";
  // The first part is made a std::string so that the first + has one on its left; two bare
  // literals cannot be added.
  std::string code = parts[0][0] == '"' ? "std::string(" + parts[0] + ")" : parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) code += " + " + parts[i];
  return code;
}

// Prints the text in full, not cut as in Shown, since the case has to be rebuilt from it.
std::string Describe(const StressCase& c) {
  std::string pieces;
  for (const std::size_t size : c.pieces) {
    pieces += (pieces.empty() ? "" : ", ") + std::to_string(size);
  }
  return "text (" + std::to_string(c.text.size()) + " bytes): " + AsCode(c.text) + "\n  pieces {" +
         pieces + "} (sizes in turn, 0 the rest), " +
         (c.placement.end_at_guard
              ? std::string("each ending at a guard page")
              : "each " + std::to_string(c.placement.offset) + " bytes after a guard page");
}

std::optional<std::string> FindFault(EngineDiffer& differ, const StressCase& c,
                                     const std::vector<LoopUnderTest>& loops) {
  for (const Path path : kEveryPath) {
    // Run once per path and held against every loop, as the plain loop's answer does not depend on
    // which loop is tested.
    const Trace plain = differ.Run(c, EngineLoop::kPlain, path);
    for (const LoopUnderTest& loop : loops) {
      if (!FirstDifference(plain, differ.Run(c, loop.loop, path))) continue;
      // Any difference counts, not just the one found first, so the small case may differ in
      // another item than the original did. That is why the report compares the small case anew.
      const auto fails = [&](const StressCase& t) {
        return differ.Difference(t, loop.loop, path).has_value();
      };
      const StressCase small = Shrink(c, fails);
      const std::string head =
          "the " + loop.name + " loop differs from the plain loop (" + PathName(path) + ")\n  ";
      if (const auto difference = differ.Difference(small, loop.loop, path)) {
        return head + *difference + "\n  " + Describe(small) + "\n  (shrunk from a text of " +
               std::to_string(c.text.size()) + " bytes)";
      }
      // A fault that comes and goes: it hangs on memory the loop never wrote
      // or on what ran before. The case as it failed, whole.
      return head + differ.Difference(c, loop.loop, path).value_or("(this time none)") + "\n  " +
             Describe(c) +
             "\n  (it does not fail every time: memory the loop never wrote, or what ran before)";
    }
  }
  // Reached only when every loop agreed on every path; the first difference returns at once and
  // leaves later loops and paths untried.
  return std::nullopt;
}

}  // namespace olvex::testing
