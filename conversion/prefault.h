// A large buffer about to be filled for the first time.
#pragma once

#include <cstddef>

namespace olvex {

// Asks the system to map the pages of [data, data + size) now, in one call,
// rather than one page fault for each 4 KiB as they are first written: for
// ConvertTabs of 256 MiB, called once in a fresh process, that takes 10-16% off
// (olvex_bench --cold). Only a hint, given only from 16 MiB on, where the
// allocator hands out pages it has never touched; elsewhere it does nothing.
void PrefaultPages(void* data, std::size_t size);

}  // namespace olvex
