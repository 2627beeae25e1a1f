// A large buffer that is about to be written for the first time.
#pragma once

#include <cstddef>

namespace olvex {

// Asks the system to back the buffer with large pages where it can: filling
// fresh memory 4 KiB at a time costs a page fault per 4 KiB, which for a
// text of hundreds of MiB takes longer than converting it (ConvertTabs of
// 256 MiB takes about a third of the time with it). Only a hint; it is left
// out for small buffers, which the allocator reuses anyway.
void PrepareFreshPages(void* data, std::size_t size);

}  // namespace olvex
