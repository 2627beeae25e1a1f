// Throughput of the conversion core on the code-like corpus, beside a memcpy
// of the same bytes. `olvex_bench --smoke` runs every benchmark once on a
// small corpus (for CI); any other flags go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/code_corpus.h"
#include "conversion/convert.h"
#include "conversion/file_text.h"
#include "conversion/tab_engine.h"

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

// What any function that hands back a new text pays: a fresh string.
void CopyToNewString(benchmark::State& state, const std::string* corpus) {
  for (auto _ : state) {
    std::string copy = *corpus;
    benchmark::DoNotOptimize(copy.data());
  }
  SetBytes(state, corpus->size());
}

void ConvertTabsBench(benchmark::State& state, const std::string* corpus) {
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    text = *corpus;
    state.ResumeTiming();
    if (ConvertTabs(text, 0) != 0) state.SkipWithError("ConvertTabs did not convert");
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state, corpus->size());
}

// The second pass of a file: the engine with file line ends, fed in chunks.
void FileTextFeed(benchmark::State& state, const std::string* corpus) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  const auto out = std::make_unique<char[]>(FileText::MaxOutput(chunk));
  for (auto _ : state) {
    FileText writer;
    for (std::size_t at = 0; at < corpus->size(); at += chunk) {
      const std::size_t n = std::min(chunk, corpus->size() - at);
      if (writer.Feed(corpus->data() + at, n, out.get()) == nullptr) {
        state.SkipWithError("the corpus was refused");
        break;
      }
      benchmark::ClobberMemory();
    }
    char* end = out.get();
    if (writer.Finish(&end) != TextVerdict::Write) state.SkipWithError("nothing to write");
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
    if (probe.Finish(nullptr) != TextVerdict::Write) state.SkipWithError("nothing to write");
  }
  SetBytes(state, corpus->size());
}

struct Options {
  bool smoke = false;
  std::vector<char*> rest;  // for Google Benchmark
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--smoke") == 0) {
      options.smoke = true;
    } else {
      options.rest.push_back(argv[i]);
    }
  }
  return options;
}

void Register(const std::string* corpus, const std::vector<std::int64_t>& chunks, bool smoke) {
  const std::string size = std::to_string(corpus->size() / kMiB) + "MiB";
  auto each = [&](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (smoke) b->Iterations(1);
    return b;
  };
  each(benchmark::RegisterBenchmark(("Memcpy/" + size).c_str(), Memcpy, corpus));
  each(benchmark::RegisterBenchmark(("CopyToNewString/" + size).c_str(), CopyToNewString, corpus));
  each(benchmark::RegisterBenchmark(("ConvertTabs/" + size).c_str(), ConvertTabsBench, corpus));
  for (const std::int64_t chunk : chunks) {
    each(benchmark::RegisterBenchmark(("FileTextScan/" + size).c_str(), FileTextScan, corpus))
        ->Arg(chunk);
    each(benchmark::RegisterBenchmark(("FileTextFeed/" + size).c_str(), FileTextFeed, corpus))
        ->Arg(chunk);
  }
}

}  // namespace
}  // namespace olvex::bench

int main(int argc, char** argv) {
  using namespace olvex::bench;
  Options options = ParseOptions(argc, argv);
  // The full run measures the 256 MiB corpus of the whole-process comparison
  // and a 1 MiB one that stays in the caches, like most files.
  const std::vector<std::size_t> sizes =
      options.smoke ? std::vector<std::size_t>{kMiB} : std::vector<std::size_t>{kMiB, 256 * kMiB};
  const std::vector<std::int64_t> chunks = {4 << 10, 64 << 10, 1 << 20};
  std::vector<std::string> corpora;
  corpora.reserve(sizes.size());
  for (const std::size_t size : sizes) corpora.push_back(MakeCodeCorpus(size));
  for (const std::string& corpus : corpora) Register(&corpus, chunks, options.smoke);

  int bench_argc = static_cast<int>(options.rest.size());
  benchmark::Initialize(&bench_argc, options.rest.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, options.rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
