// A large buffer about to be filled for the first time.
#pragma once

#include <cstddef>

namespace olvex {

// Asks the system to map the pages of [data, data + size) now, in one call,
// rather than one page fault for each 4 KiB as they are first written. The
// threads of ConvertTabs map the result's parts between them, which makes
// one call of 256 MiB in a fresh process 2.2x faster (olvex_bench --cold:
// 231 -> 105 ms) for 2 ms of a warm call's 40. Memory the allocator hands
// out again, whose first and last pages are mapped already, is left as it
// is: asking again costs a walk over its pages for nothing. Only a hint;
// where the system has no such call it does nothing.
void PrefaultPages(void* data, std::size_t size);

}  // namespace olvex
