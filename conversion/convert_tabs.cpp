#include <memory>
#include <new>
#include <string>

#include "conversion/convert.h"
#include "conversion/fresh_pages.h"
#include "conversion/tab_engine.h"

namespace olvex {

int ConvertTabs(std::string& text, int force) {
  try {
    // The whole text in one feed, into a buffer of the engine's bound.
    const std::size_t room = TabEngine::MaxOutput(text.size());
    const auto out = std::make_unique_for_overwrite<char[]>(room);
    PrepareFreshPages(out.get(), room);
    TabEngine engine(LineEnds::kKeep);
    char* end =
        engine.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.get());
    if (end == nullptr) return 1;
    end = engine.Finish(end);
    if (force == 0 && !engine.changed()) return 1;

    std::string converted;
    converted.reserve(static_cast<std::size_t>(end - out.get()));
    PrepareFreshPages(converted.data(), converted.capacity());
    converted.append(out.get(), end);
    text = std::move(converted);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;  // the text stays as it was
  }
}

}  // namespace olvex
