// ConvertTabs called once in a fresh process, beside a copy of the same
// string into fresh memory: what a program that converts one text pays,
// page faults included, which a warm benchmark loop hides by reusing the
// pages it has just freed.
#pragma once

#include <cstddef>
#include <string>

namespace olvex::bench {

// Runs `runs` fresh processes of `self` for each of the two calls and prints
// their medians and ratio. Returns the exit status.
int CompareColdCalls(const std::string& self, std::size_t size, int runs);

// In the fresh process: makes the corpus, times one call of `name`
// ("ConvertTabs" or "FreshCopy") and prints its nanoseconds.
int TimeOneColdCall(const std::string& name, std::size_t size);

}  // namespace olvex::bench
