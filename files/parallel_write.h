// The writing pass over one large file on several threads. The file is cut
// into pieces that start just after a line end, where the conversion starts
// afresh: each piece is read and converted by a worker with an engine of
// its own, and the workers write their pieces in turn, in the order of the
// file. A worker whose output outgrows its room waits for its turn and then
// writes as it converts, so the memory stays the same however the text
// grows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "files/outcome.h"

namespace olvex {

class InputFile;
class ReplacementFile;

// How many threads a file of `size` bytes is converted on here, the
// caller's among them: 0 or 1 where that is not worth it.
unsigned ParallelWriteThreads(std::uint64_t size);

struct ParallelWrite {
  // The caller's buffer, lent for the pass; the pass takes as much again.
  std::span<char> room;
  unsigned threads = 0;  // from ParallelWriteThreads
  // Asked before each piece is written, on whichever thread writes it, one
  // at a time; true stops the pass (kInterrupted).
  std::function<bool()> interrupted;
  // The file read is to be replaced and has no other name: its cached pages
  // are let go as each piece is converted, on the threads that convert,
  // rather than all at once on the caller's when the replaced file goes.
  bool let_go_of_read_pages = false;
};

// Reads `in` from its first byte and writes its conversion to `output`.
// Fate kConverted once all of it is written; otherwise what stopped it:
// kNotText or kNothingToChange (the verdict on what was read), kCannotRead
// with the system's reason, kChanged (the file grew), kCannotWrite
// (output.failure() tells why), or kInterrupted. Every worker has ended on
// return.
FileConversion WriteInParallel(InputFile& in, ReplacementFile& output, const ParallelWrite& how);

}  // namespace olvex
