#include <new>
#include <string>

#include "conversion/convert.h"
#include "conversion/tab_engine.h"

namespace olvex {

int ConvertTabs(std::string& text, int force) {
  try {
    TabEngine engine(LineEnds::Keep);
    std::string converted(TabEngine::MaxOutput(text.size()), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* end = engine.Feed(in, text.size(), converted.data());
    if (end == nullptr) return 1;
    end = engine.Finish(end);
    if (force == 0 && !engine.changed()) return 1;
    converted.resize(static_cast<std::size_t>(end - converted.data()));
    text = std::move(converted);
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;  // the text stays as it was
  }
}

}  // namespace olvex
