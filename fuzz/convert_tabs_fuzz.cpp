// Checks ConvertTabs against the plain two-pass reference and against the
// layout it promises to keep, and the conversion in slices against both.
// First byte: force (bit 0), then the threads, the slices and the piece of
// the conversion in slices (whose result is mapped in parts of a size that
// the input's length gives); the rest: the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/convert.h"
#include "conversion/text_slices.h"
#include "tests/reference/reference.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whether every byte that is not whitespace keeps its column, 8-column stops
// in `before` against 4-column stops in `after`.
bool SameLayout(const std::string& before, const std::string& after) {
  std::size_t i = 0, j = 0;
  long col_before = 0, col_after = 0;
  for (;;) {
    while (i < before.size() && (before[i] == '\t' || before[i] == ' ')) {
      col_before = before[i++] == '\t' ? col_before + 8 - col_before % 8 : col_before + 1;
    }
    while (j < after.size() && (after[j] == '\t' || after[j] == ' ')) {
      col_after = after[j++] == '\t' ? col_after + 4 - col_after % 4 : col_after + 1;
    }
    if (i == before.size() || j == after.size()) return i == before.size() && j == after.size();
    if (before[i] != after[j] || col_before != col_after) return false;
    const bool line_end = before[i] == '\n' || before[i] == '\r';
    col_before = col_after = line_end ? 0 : col_before + 1;
    ++i;
    ++j;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int force = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string actual = input;
  const int result = olvex::ConvertTabs(actual, force);
  constexpr std::size_t kPieces[] = {1, 7, 64, 4096};
  const olvex::SliceWork how{.threads = 1 + ((data[0] >> 1) & 3u),
                             .slices = (data[0] >> 3) & 7u,
                             .piece = kPieces[data[0] >> 6],
                             .prefault = true,
                             .mapped_part = 1 + size % 97};
  std::string sliced = input;
  Check(olvex::ConvertInSlices(sliced, force, how) == result);
  Check(sliced == actual);
  if (input.find('\0') != std::string::npos) {
    Check(result == 1 && actual == input);  // refused whole, never cut short
    return 0;
  }
  std::string expected = input;
  Check(result == olvex::reference::ConvertTabs(expected, force));
  Check(actual == expected);
  if (result == 1) {
    Check(actual == input);
  } else {
    Check(actual.find('\x08') == std::string::npos);
    Check(SameLayout(input, actual));
  }
  return 0;
}
