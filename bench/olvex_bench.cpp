// Throughput of the conversion core on the code-like corpus, beside a memcpy
// of the same bytes. `olvex_bench --smoke` runs every benchmark once on a
// small corpus, the fresh-process one too (for CI); `olvex_bench --cold [RUNS]` times ConvertTabs
// of 256 MiB called once in fresh processes beside a fresh copy; any other flags go to Google
// Benchmark.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/code_corpus.h"
#include "bench/cold_call.h"
#include "bench/fresh_memory.h"
#include "conversion/convert.h"
#include "conversion/file_text.h"
#include "conversion/refused_bytes.h"
#include "conversion/tab_engine.h"
#include "tests/reference/file_passes.h"

namespace olvex::bench {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

void SetBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// The floor: the same bytes copied into a buffer that already exists.
void Memcpy(benchmark::State& state, const std::string* corpus) {
  const auto copy = std::make_unique<char[]>(corpus->size());  // zeroed: its pages exist
  for (auto _ : state) {
    std::memcpy(copy.get(), corpus->data(), corpus->size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  SetBytes(state, corpus->size());
}

// What any function that hands back a new text pays at least: the same bytes
// copied into memory never touched before, page faults and all.
void FreshCopy(benchmark::State& state, const std::string* corpus) {
  for (auto _ : state) {
    const FreshMemory copy(corpus->size());
    if (!copy.ok()) {
      state.SkipWithError("no memory");
      break;
    }
    std::memcpy(copy.data(), corpus->data(), corpus->size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, corpus->size());
}

// Warm: main keeps freed memory in the allocator, so from the second round on
// the result lands in pages that exist. CompareColdCalls shows the other case.
void ConvertTabsBench(benchmark::State& state, const std::string* corpus) {
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    // A text with no room to spare, as read from a file: the converted text
    // needs storage of its own, as it would for a caller.
    text = std::string(*corpus);
    state.ResumeTiming();
    if (ConvertTabs(text, 0) != 0) state.SkipWithError("ConvertTabs did not convert");
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state, corpus->size());
}

// An output buffer whose place relative to the input is the same in every
// run: loads and stores 4 KiB apart would otherwise be taken for one another
// by the CPU in some runs and not in others.
class OutputBuffer {
 public:
  OutputBuffer(std::size_t size, const char* input)
      : storage_(std::make_unique<char[]>(size + 2 * kPage)) {
    const auto in = reinterpret_cast<std::uintptr_t>(input);
    const auto base = reinterpret_cast<std::uintptr_t>(storage_.get());
    const std::uintptr_t wanted = (in + kPage / 2) % kPage;  // half a page from the input
    data_ = storage_.get() + (wanted + kPage - base % kPage) % kPage;
  }
  char* data() const { return data_; }

 private:
  static constexpr std::uintptr_t kPage = 4096;
  std::unique_ptr<char[]> storage_;
  char* data_;
};

// The second pass of a file: the engine with file line ends, fed in chunks.
void FileTextFeed(benchmark::State& state, const std::string* corpus, EngineLoop loop) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  const OutputBuffer out(FileText::MaxOutput(chunk), corpus->data());
  for (auto _ : state) {
    FileText writer(loop);
    for (std::size_t at = 0; at < corpus->size(); at += chunk) {
      const std::size_t n = std::min(chunk, corpus->size() - at);
      if (writer.Feed(corpus->data() + at, n, out.data()) == nullptr) {
        state.SkipWithError("the corpus was refused");
        break;
      }
      benchmark::ClobberMemory();
    }
    char* end = out.data();
    if (writer.Finish(&end) != Fate::kConverted) state.SkipWithError("nothing to write");
  }
  SetBytes(state, corpus->size());
}

// The first pass of a file: decisions only.
void FileTextScan(benchmark::State& state, const std::string* corpus) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    FileText probe;
    for (std::size_t at = 0; at < corpus->size(); at += chunk) {
      const std::size_t n = std::min(chunk, corpus->size() - at);
      if (!probe.Scan(corpus->data() + at, n)) {
        state.SkipWithError("the corpus was refused");
        break;
      }
    }
    if (probe.Finish(nullptr) != Fate::kConverted) state.SkipWithError("nothing to write");
  }
  SetBytes(state, corpus->size());
}

struct Options {
  bool smoke = false;
  int cold_runs = 0;     // --cold
  std::string cold_one;  // --cold-one NAME SIZE, in the fresh process
  std::size_t cold_size = 256 * kMiB;
  std::vector<char*> rest;  // for Google Benchmark
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--smoke") == 0) {
      options.smoke = true;
    } else if (i > 0 && std::strcmp(argv[i], "--cold") == 0) {
      options.cold_runs = i + 1 < argc && std::isdigit(static_cast<unsigned char>(*argv[i + 1]))
                              ? std::atoi(argv[++i])
                              : 5;
    } else if (i > 0 && i + 2 < argc && std::strcmp(argv[i], "--cold-one") == 0) {
      options.cold_one = argv[i + 1];
      options.cold_size = static_cast<std::size_t>(std::strtoull(argv[i + 2], nullptr, 10));
      i += 2;
    } else {
      options.rest.push_back(argv[i]);
    }
  }
  return options;
}

void Register(const std::string* corpus, const std::vector<std::int64_t>& chunks, bool smoke) {
  const std::string size = std::to_string(corpus->size() / kMiB) + "MiB";
  auto each = [&](const std::string& name, auto&&... args) {
    auto* b = benchmark::RegisterBenchmark((name + "/" + size).c_str(), args...);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (smoke) b->Iterations(1);
    return b;
  };
  each("Memcpy", Memcpy, corpus);
  each("FreshCopy", FreshCopy, corpus);
  each("ConvertTabs", ConvertTabsBench, corpus);
  for (const std::int64_t chunk : chunks) {
    each("FileTextScan", FileTextScan, corpus)->Arg(chunk);
    each("FileTextFeed", FileTextFeed, corpus, EngineLoop::kFast)->Arg(chunk);
  }
  // The plain byte loop that the fast one is held to, for scale, and the
  // AVX2 loop that runs where the CPU has no AVX-512.
  each("FileTextFeedPlain", FileTextFeed, corpus, EngineLoop::kPlain)->Arg(chunks[1]);
  each("FileTextFeedWide", FileTextFeed, corpus, EngineLoop::kFastWide)->Arg(chunks[1]);
}

// A text with a form feed on every line: a byte that the fast loop hands
// back to the byte loop.
std::string MakePagedText(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "\f\tsection 12\ttook 3 ms\n";
  return text;
}

// Where the fast loop hands bytes back on every line, it should cost no more
// than the byte loop.
void RegisterHandedBack(const std::string* text, bool smoke) {
  for (const auto& [name, loop] :
       {std::pair{"FileTextFeedHandedBack/1MiB", EngineLoop::kFast},
        std::pair{"FileTextFeedHandedBackPlain/1MiB", EngineLoop::kPlain}}) {
    auto* b = benchmark::RegisterBenchmark(name, FileTextFeed, text, loop);
    b->Arg(64 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (smoke) b->Iterations(1);
  }
}

// What is measured must also be right: the fast loops against the plain one.
bool SameResults(const std::string& corpus) {
  std::string converted = corpus;
  if (ConvertTabs(converted, 0) != 0) return false;
  TabEngine plain_engine(LineEnds::kKeep, EngineLoop::kPlain);
  std::string expected(TabEngine::MaxOutput(corpus.size()), '\0');
  char* end = plain_engine.Feed(reinterpret_cast<const unsigned char*>(corpus.data()),
                                corpus.size(), expected.data());
  if (end == nullptr) return false;
  expected.resize(static_cast<std::size_t>(plain_engine.Finish(end) - expected.data()));
  // The file conversion, in pieces that end elsewhere for either loop.
  const auto fast = reference::RunFilePasses(corpus, {64 << 10}, EngineLoop::kFast);
  const auto plain = reference::RunFilePasses(corpus, {4093}, EngineLoop::kPlain);
  // And each narrower lane set this CPU runs, as the fast loop would on another.
  for (const EngineLoop narrower : {EngineLoop::kFastWide, EngineLoop::kFastNarrow}) {
    if (reference::RunFilePasses(corpus, {64 << 10}, narrower).Written() != plain.Written()) {
      return false;
    }
  }
  return converted == expected && fast.scan_verdict == Fate::kConverted &&
         fast.FeedVerdict() == Fate::kConverted && plain.FeedVerdict() == Fate::kConverted &&
         fast.Written() == plain.Written() &&
         !HoldsRefusedByte(reinterpret_cast<const unsigned char*>(corpus.data()), corpus.size());
}

}  // namespace
}  // namespace olvex::bench

int main(int argc, char** argv) {
  using namespace olvex::bench;
  Options options = ParseOptions(argc, argv);
  if (!options.cold_one.empty()) return TimeOneColdCall(options.cold_one, options.cold_size);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (options.cold_runs > 0) return CompareColdCalls(self, options.cold_size, options.cold_runs);
  // Warm runs: freed memory stays with the allocator for the next round,
  // however large.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  // The full run measures the 256 MiB corpus of the whole-process comparison
  // and a 1 MiB one that stays in the caches, like most files.
  const std::vector<std::size_t> sizes =
      options.smoke ? std::vector<std::size_t>{kMiB} : std::vector<std::size_t>{kMiB, 256 * kMiB};
  const std::vector<std::int64_t> chunks = {4 << 10, 64 << 10, 1 << 20};
  std::vector<std::string> corpora;
  corpora.reserve(sizes.size());
  for (const std::size_t size : sizes) corpora.push_back(MakeCodeCorpus(size));
  for (const std::string& corpus : corpora) {
    if (!SameResults(corpus)) {
      std::cerr << "olvex_bench: the fast and the plain conversion disagree on the corpus\n";
      return 1;
    }
    Register(&corpus, chunks, options.smoke);
  }
  const std::string paged = MakePagedText(kMiB);
  RegisterHandedBack(&paged, options.smoke);

  int bench_argc = static_cast<int>(options.rest.size());
  benchmark::Initialize(&bench_argc, options.rest.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, options.rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The fresh processes too, once and small, so that CI keeps them working.
  return options.smoke ? CompareColdCalls(self, kMiB, 1) : 0;
}
