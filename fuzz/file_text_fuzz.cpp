// Checks the streaming file conversion against the reference, with the input
// split where the fuzzer says, and the fast loops (the widest this CPU has,
// and SSE2 alone) against the plain one: the same answers after every piece,
// the same point where the verdict is known, the same bytes. First byte:
// piece size; the rest: the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/reference/file_passes.h"
#include "tests/reference/reference.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using olvex::Fate;
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{1} + data[0] * 7u;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto fast = olvex::reference::RunFilePasses(file, {piece}, olvex::EngineLoop::kFast);
  const auto plain = olvex::reference::RunFilePasses(file, {piece}, olvex::EngineLoop::kPlain);
  Check(fast == plain);
  for (const auto narrower : {olvex::EngineLoop::kFastWide, olvex::EngineLoop::kFastNarrow}) {
    Check(olvex::reference::RunFilePasses(file, {piece}, narrower) == plain);
  }
  Check(fast.FeedVerdict() == fast.scan_verdict);  // the two passes agree

  const auto expected = olvex::reference::ConvertFileBytes(file);
  Check(expected.has_value() == (fast.scan_verdict == Fate::kConverted));
  if (expected) Check(*expected == fast.Written());
  return 0;
}
