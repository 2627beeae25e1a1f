#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "conversion/convert.h"
#include "conversion/prefault.h"
#include "conversion/tab_engine.h"
#include "conversion/text_slices.h"

namespace olvex {
namespace {

// The text goes through the engine a piece at a time into a small buffer
// that stays in the cache, and from there straight to the end of the result.
// The result is the only large buffer, and only the pages it fills are ever
// touched: a buffer of the engine's bound, copied out afterwards, would cost
// a second set of fresh pages and a second copy of the whole text.
constexpr std::size_t kPiece = std::size_t{64} << 10;
// From here the allocator hands out pages it has never touched: mapping them
// in one call took 10-16% off a call of 256 MiB on one thread.
constexpr std::size_t kPrefaultFrom = std::size_t{16} << 20;

}  // namespace

// The engine and the tab rule are those of a file's conversion (FileText);
// only the line ends differ, copied here as they are. A large text is cut
// into slices for several threads (text_slices.h); one engine converts the
// rest, and a large text where there is one CPU.
int ConvertTabs(std::string& text, int force) {
  if (const unsigned threads = ConversionThreads(text.size()); threads > 1) {
    return ConvertInSlices(text, force, {.threads = threads});
  }
  try {
    const auto staged = std::make_unique_for_overwrite<char[]>(TabEngine::MaxOutput(kPiece));
    std::string converted;
    // The bound, so that the result never moves; pages past its end stay
    // untouched. A result is rarely much shorter than its input, so the
    // input's size of it is mapped ahead; a text that shrinks leaves a few of
    // those pages unused, never more than the input's own size.
    converted.reserve(TabEngine::MaxOutput(text.size()));
    if (text.size() >= kPrefaultFrom) PrefaultPages(converted.data(), text.size());
    TabEngine engine(LineEnds::kKeep);
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, text.size() - at);
      const char* end = engine.Feed(data + at, n, staged.get());
      if (end == nullptr) return 1;
      converted.append(staged.get(), static_cast<std::size_t>(end - staged.get()));
    }
    converted.append(staged.get(),
                     static_cast<std::size_t>(engine.Finish(staged.get()) - staged.get()));
    if (force == 0 && !engine.changed()) return 1;
    text = std::move(converted);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;  // the text stays as it was
  } catch (const std::length_error&) {
    return 1;  // a bound past what a string can hold: likewise
  }
}

}  // namespace olvex
