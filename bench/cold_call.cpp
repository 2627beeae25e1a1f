#include "bench/cold_call.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "bench/code_corpus.h"
#include "conversion/convert.h"

namespace olvex::bench {
namespace {

constexpr const char* kCalls[] = {"FreshCopy", "ConvertTabs"};

// Runs one fresh process; its nanoseconds, or -1.
long long RunChild(const std::string& self, const char* name, std::size_t size) {
  const std::string command =
      "'" + self + "' --cold-one " + name + " " + std::to_string(size) + " 2>&1";
  std::FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return -1;
  long long ns = -1;
  if (std::fscanf(child, "%lld", &ns) != 1) ns = -1;
  return ::pclose(child) == 0 ? ns : -1;
}

double MedianMs(std::vector<long long> ns) {
  std::sort(ns.begin(), ns.end());
  const std::size_t n = ns.size();
  const double middle = n % 2 == 1 ? static_cast<double>(ns[n / 2])
                                   : (static_cast<double>(ns[n / 2 - 1]) + ns[n / 2]) / 2;
  return middle / 1e6;
}

}  // namespace

int CompareColdCalls(const std::string& self, std::size_t size, int runs) {
  std::vector<long long> times[2];
  // Interleaved, so that a slower spell of the machine meets both alike.
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const long long ns = RunChild(self, kCalls[k], size);
      if (ns < 0) {
        std::cerr << "olvex_bench: the cold run of " << kCalls[k] << " failed\n";
        return 1;
      }
      times[k].push_back(ns);
    }
  }
  const double copy = MedianMs(times[0]);
  const double convert = MedianMs(times[1]);
  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("one call in a fresh process, %.0f MiB, medians of %d runs\n", mib, runs);
  std::printf("FreshCopyCold/%.0fMiB    %9.1f ms  %7.0f MB/s\n", mib, copy, size / copy / 1e3);
  std::printf("ConvertTabsCold/%.0fMiB  %9.1f ms  %7.0f MB/s\n", mib, convert,
              size / convert / 1e3);
  std::printf("ConvertTabs cold / fresh copy: %.2f x\n", convert / copy);
  return 0;
}

int TimeOneColdCall(const std::string& name, std::size_t size) {
  // The input, as a caller holds it: a string with no room to spare.
  std::string text = MakeCodeCorpus(size);
  text.shrink_to_fit();
  std::string copy;
  const auto start = std::chrono::steady_clock::now();
  if (name == "ConvertTabs") {
    if (ConvertTabs(text, 0) != 0) return 1;
  } else if (name == "FreshCopy") {
    // At the sizes measured, past the allocator's mapping threshold, a mapping of
    // its own: fresh pages, as ConvertTabs gets.
    copy = text;
  } else {
    return 2;
  }
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  asm volatile("" : : "r"(copy.data()), "r"(text.data()) : "memory");  // both are used
  std::printf("%lld\n", static_cast<long long>(ns));
  return 0;
}

}  // namespace olvex::bench
