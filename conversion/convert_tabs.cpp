#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "conversion/convert.h"
#include "conversion/fresh_pages.h"
#include "conversion/tab_engine.h"

namespace olvex {

int ConvertTabs(std::string& text, int force) {
  try {
    // A piece at a time through a buffer that stays in the cache, appended to
    // a result that is never filled with zeros first.
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    const std::size_t piece = std::min(kPiece, text.size());
    const auto buffer = std::make_unique_for_overwrite<char[]>(TabEngine::MaxOutput(piece));
    std::string converted;
    converted.reserve(text.size() + text.size() / 8 + TabEngine::kFinishRoom);
    PrepareFreshPages(converted.data(), converted.capacity());

    TabEngine engine(LineEnds::Keep);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::size_t n = std::min(piece, text.size() - at);
      char* end = engine.Feed(in + at, n, buffer.get());
      if (end == nullptr) return 1;
      converted.append(buffer.get(), end);
    }
    converted.append(buffer.get(), engine.Finish(buffer.get()));
    if (force == 0 && !engine.changed()) return 1;
    text = std::move(converted);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;  // the text stays as it was
  }
}

}  // namespace olvex
