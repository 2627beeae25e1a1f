// Checks the streaming file conversion against the reference, with the input
// split where the fuzzer says. First byte: piece size; the rest: the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/file_text.h"
#include "tests/reference/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{1} + data[0] * 7u;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  olvex::FileText probe;
  bool text = true;
  for (std::size_t at = 0; text && at < file.size(); at += piece) {
    text = probe.Scan(file.data() + at, std::min(piece, file.size() - at));
  }
  const olvex::TextVerdict verdict = text ? probe.Finish(nullptr) : olvex::TextVerdict::kNotText;

  olvex::FileText writer;
  std::string written;
  for (std::size_t at = 0; text && at < file.size(); at += piece) {
    const std::size_t n = std::min(piece, file.size() - at);
    std::string out(olvex::FileText::MaxOutput(n), '\0');
    char* end = writer.Feed(file.data() + at, n, out.data());
    if (end == nullptr) std::abort();  // the passes disagree
    written.append(out.data(), end);
  }
  if (text) {
    std::string tail(olvex::TabEngine::kFinishRoom, '\0');
    char* end = tail.data();
    if (writer.Finish(&end) != verdict) std::abort();
    written.append(tail.data(), end);
  }

  const auto expected = olvex::reference::ConvertFileBytes(file);
  if (expected.has_value() != (verdict == olvex::TextVerdict::kWrite)) std::abort();
  if (expected && *expected != written) std::abort();
  return 0;
}
