/*
 * Finds a message's handler by walking from the object's own table along the base links, and runs
 * it.
 */
#include "platform/win32/message_map.h"

namespace olvex::win32 {

const MessageMap& CommandTarget::BaseMessageMap() {
  static const MessageMap map{};
  return map;
}

const MessageMap& CommandTarget::GetMessageMap() const { return BaseMessageMap(); }

bool CommandTarget::RunHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  for (const MessageMap* map = &GetMessageMap(); map != nullptr; map = map->base) {
    for (const MessageEntry& entry : map->entries) {
      if (entry.Matches(message, wParam)) {
        // The first match ends the search, so a derived entry hides a base one.
        result = entry.invoke(*this, wParam, lParam);
        return true;
      }
    }
  }
  return false;
}

}  // namespace olvex::win32
