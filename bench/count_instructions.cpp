// Instructions the engine retires per line of a corpus, split by function,
// counted by a trap after each instruction of the feed (see
// instruction_count.h): for every loop this CPU runs, where no hardware
// counter or emulator is at hand.
//
//   olvex_count_instructions [--loop NAME] [--piece BYTES] [--limit BYTES]
//                            [--functions REGEX] [--workers N] [--no-trace] [--loops]
//                            CORPUS|-
//
// It feeds CORPUS (or standard input) to one FileText in pieces of --piece
// bytes (default 64K) into a piece-sized buffer, as a file is converted.
// --limit counts a prefix only. --functions picks the functions shown one by
// one (default: the fast loop's own); the rest make one row. --no-trace just
// runs the same feed once, for cachegrind to count; --loops lists the names.
// --workers (default 4) counts the pieces in that many processes at once,
// each a share: every one runs the feed from the start, with the trap set
// over its own share alone, so the shares add up to the whole feed exactly.
// Sizes take a K, M or G suffix.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bench/instruction_count.h"
#include "conversion/file_text.h"
#include "conversion/tab_engine.h"
#include "tests/reference/pieces.h"

namespace olvex::bench {
namespace {

struct NamedLoop {
  const char* name;
  EngineLoop loop;
};

// Adding a loop is adding a line here.
constexpr NamedLoop kLoops[] = {
    {"fast", EngineLoop::kFast},     {"mask", EngineLoop::kFastMask},
    {"wide", EngineLoop::kFastWide}, {"narrow", EngineLoop::kFastNarrow},
    {"plain", EngineLoop::kPlain},
};

std::optional<EngineLoop> LoopNamed(const std::string& name) {
  for (const NamedLoop& entry : kLoops) {
    if (name == entry.name) return entry.loop;
  }
  return std::nullopt;
}

// What the loop runs on this CPU, as the engine itself chooses.
std::string LanesOf(EngineLoop loop) {
  if (loop == EngineLoop::kPlain) return "one byte at a time";
  switch (TabEngine(LineEnds::kFileCrLf, loop).lanes()) {
    case FastLanes::kMask:
      return "64-byte mask lanes";
    case FastLanes::kWide:
      return "32-byte lanes";
    case FastLanes::kNarrow:
      break;
  }
  return "16-byte lanes";
}

struct Options {
  EngineLoop loop = EngineLoop::kFast;
  std::string loop_name = "fast";
  std::size_t piece = 64 << 10;
  std::size_t workers = 4;
  std::optional<std::size_t> limit;
  std::string functions = "FastKernel";
  bool trace = true;
  bool list_loops = false;
  std::string corpus;
};

std::optional<std::size_t> ParseSize(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return std::nullopt;
  unsigned shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  if (*end == 'M' || *end == 'm') shift = 20;
  if (*end == 'G' || *end == 'g') shift = 30;
  if (shift != 0) ++end;
  if (*end != '\0') return std::nullopt;
  return static_cast<std::size_t>(value) << shift;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--no-trace") {
      options.trace = false;
    } else if (arg == "--loops") {
      options.list_loops = true;
    } else if (arg == "--loop" && value != nullptr) {
      const auto loop = LoopNamed(value);
      if (!loop) return std::nullopt;
      options.loop = *loop;
      options.loop_name = value;
      ++i;
    } else if (arg == "--workers" && value != nullptr) {
      options.workers = std::strtoull(value, nullptr, 10);
      if (options.workers == 0) return std::nullopt;
      ++i;
    } else if ((arg == "--piece" || arg == "--limit") && value != nullptr) {
      const auto size = ParseSize(value);
      if (!size || (arg == "--piece" && *size == 0)) return std::nullopt;
      (arg == "--piece" ? options.piece : options.limit.emplace()) = *size;
      ++i;
    } else if (arg == "--functions" && value != nullptr) {
      options.functions = value;
      ++i;
    } else if (options.corpus.empty() && (arg == "-" || arg[0] != '-')) {
      options.corpus = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.corpus.empty() && !options.list_loops) return std::nullopt;
  return options;
}

std::optional<std::string> ReadCorpus(const std::string& path, std::optional<std::size_t> limit) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (limit && text.size() > *limit) text.resize(*limit);
  return text;
}

// One file's text through the engine, piece by piece, each piece's output
// into the same buffer. With a trap, the stretch from place `first` to place
// `last` is counted, where place 0 is before the FileText is made, place i
// before piece i and place max(pieces, 1) the end, after its Finish, where
// the trap is always put down.
[[gnu::noinline]] bool FeedInPieces(const std::string& corpus, std::size_t piece, EngineLoop loop,
                                    char* out, InstructionTrap* trap = nullptr,
                                    std::size_t first = 0, std::size_t last = 0) {
  const auto place = [&](std::size_t i) {
    if (trap == nullptr) return;
    if (i == first) trap->Begin();
    if (i == last) trap->End();
  };
  place(0);
  bool text_all_through = true;
  {
    FileText text(loop);
    std::size_t i = 0;
    text_all_through = reference::FeedInPieces(
        corpus.size(), [piece] { return piece; },
        [&](std::size_t at, std::size_t n) {
          if (i > 0) place(i);
          ++i;
          return text.Feed(corpus.data() + at, n, out) != nullptr;
        });
    char* end = out;
    if (text_all_through) text_all_through = text.Finish(&end) != Fate::kNotText;
  }
  if (trap != nullptr) trap->End();
  return text_all_through;
}

std::size_t Places(const std::string& corpus, std::size_t piece) {
  return std::max<std::size_t>((corpus.size() + piece - 1) / piece, 1);
}

struct Row {
  std::string name;
  std::uint64_t count = 0;
};

void PrintRow(std::uint64_t count, std::size_t lines, const std::string& name) {
  std::printf("%14llu %10.2f  %s\n", static_cast<unsigned long long>(count),
              lines == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(lines),
              name.c_str());
}

void Report(const InstructionCounts& counts, const std::vector<FunctionRange>& functions,
            const std::regex& shown, std::size_t lines) {
  std::map<std::string, std::uint64_t> by_name;  // one template body may be listed twice
  std::uint64_t rest = counts.per_function.back();
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (counts.per_function[i] == 0) continue;
    if (std::regex_search(functions[i].name, shown)) {
      by_name[functions[i].name] += counts.per_function[i];
    } else {
      rest += counts.per_function[i];
    }
  }
  std::vector<Row> rows;
  std::uint64_t matched = 0;
  for (const auto& [name, count] : by_name) {
    rows.push_back({name, count});
    matched += count;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
  std::printf("%14s %10s  %s\n", "instructions", "a line", "function");
  for (const Row& row : rows) PrintRow(row.count, lines, row.name);
  PrintRow(matched, lines, "(the functions above)");
  PrintRow(rest, lines, "(everything else)");
  PrintRow(counts.total, lines, "(total)");
}

int Run(const Options& options) {
  if (options.list_loops) {
    for (const NamedLoop& entry : kLoops) {
      std::printf("%s\t%s\n", entry.name, LanesOf(entry.loop).c_str());
    }
    return 0;
  }
  const auto corpus = ReadCorpus(options.corpus, options.limit);
  if (!corpus) {
    std::fprintf(stderr, "olvex_count_instructions: cannot read %s\n", options.corpus.c_str());
    return 1;
  }
  const std::size_t room = FileText::MaxOutput(options.piece);
  const auto out = std::make_unique<char[]>(room);  // zeroed: its pages exist
  if (!options.trace) return FeedInPieces(*corpus, options.piece, options.loop, out.get()) ? 0 : 1;

  std::regex shown;
  try {
    shown = std::regex(options.functions, std::regex::extended);
  } catch (const std::regex_error&) {
    std::fprintf(stderr, "olvex_count_instructions: bad --functions pattern\n");
    return 2;
  }
  // Once here, so that the counted run finds the library calls bound and
  // the corpus known to be text.
  if (!FeedInPieces(*corpus, options.piece, options.loop, out.get())) {
    std::fprintf(stderr, "olvex_count_instructions: the corpus is not text\n");
    return 1;
  }
  const std::vector<FunctionRange> functions = ReadOwnFunctions();
  if (functions.empty()) {
    std::fprintf(stderr, "olvex_count_instructions: cannot read this program's symbols (nm)\n");
    return 1;
  }
  const std::size_t places = Places(*corpus, options.piece);
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(options.workers, places));
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  const auto counts = CountInWorkers(
      workers, functions,
      [&](InstructionTrap& trap, unsigned worker) {
        FeedInPieces(*corpus, options.piece, options.loop, out.get(), &trap,
                     places * worker / workers, places * (worker + 1) / workers);
      },
      error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!counts) {
    std::fprintf(stderr, "olvex_count_instructions: %s\n", error.c_str());
    return 1;
  }
  const auto lines = static_cast<std::size_t>(std::count(corpus->begin(), corpus->end(), '\n'));
  std::printf("loop %s (%s), %zu bytes, %zu lines, pieces of %zu bytes\n",
              options.loop_name.c_str(), LanesOf(options.loop).c_str(), corpus->size(), lines,
              options.piece);
  Report(*counts, functions, shown, lines);
  std::printf("%llu traps in %.1f s on %u workers: %.0f a second\n",
              static_cast<unsigned long long>(counts->traps), seconds, workers,
              static_cast<double>(counts->traps) / seconds);
  return 0;
}

}  // namespace
}  // namespace olvex::bench

int main(int argc, char** argv) {
  const auto options = olvex::bench::ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: olvex_count_instructions [--loop NAME] [--piece BYTES] [--limit BYTES]\n"
                 "         [--functions REGEX] [--workers N] [--no-trace] [--loops] CORPUS|-\n");
    return 2;
  }
  return olvex::bench::Run(*options);
}
