// Static message tables: each class keeps one table of the messages it
// handles and points at its base class's table, which is searched next.
#pragma once

#include <span>

#include "platform/win32/win32_api.h"

namespace olvex::win32 {

class CommandTarget;

// Cracks the message parameters and calls one member handler.
using MessageInvoker = LRESULT (*)(CommandTarget& target, WPARAM wParam, LPARAM lParam);

struct MessageEntry {
  UINT message = 0;
  WORD code = 0;  // notification code; WM_COMMAND only
  WORD id = 0;    // control or command id; WM_COMMAND only
  MessageInvoker invoke = nullptr;

  bool Matches(UINT msg, WPARAM wParam) const {
    if (msg != message) return false;
    if (msg != WM_COMMAND) return true;
    return code == HIWORD(wParam) && id == LOWORD(wParam);
  }
};

struct MessageMap {
  const MessageMap* base = nullptr;
  std::span<const MessageEntry> entries;
};

class CommandTarget {
 public:
  CommandTarget() = default;
  CommandTarget(const CommandTarget&) = delete;
  CommandTarget& operator=(const CommandTarget&) = delete;
  virtual ~CommandTarget() = default;

  // The table of the object's own class; the chain ends at this class's empty one.
  virtual const MessageMap& GetMessageMap() const;

  // Runs the first handler for the message along the table chain, most derived
  // table first. False when no table has an entry for it.
  bool RunHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  static const MessageMap& BaseMessageMap();
};

namespace entry {
namespace detail {

template <class Pointer>
struct HandlerOf;
template <class C, class R, class... Args>
struct HandlerOf<R (C::*)(Args...)> {
  using Class = C;
};

template <auto Handler>
auto& Target(CommandTarget& target) {
  using Class = typename HandlerOf<decltype(Handler)>::Class;
  return static_cast<Class&>(target);
}

template <auto Handler>
LRESULT NoArguments(CommandTarget& target, WPARAM, LPARAM) {
  (Target<Handler>(target).*Handler)();
  return 0;
}

template <auto Handler>
LRESULT SysCommand(CommandTarget& target, WPARAM wParam, LPARAM lParam) {
  (Target<Handler>(target).*Handler)(static_cast<UINT>(wParam), lParam);
  return 0;
}

template <auto Handler>
LRESULT ReturnsCursor(CommandTarget& target, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((Target<Handler>(target).*Handler)());
}

template <auto Handler>
LRESULT DropFiles(CommandTarget& target, WPARAM wParam, LPARAM) {
  (Target<Handler>(target).*Handler)(reinterpret_cast<HDROP>(wParam));
  return 0;
}

template <auto Handler>
LRESULT Parameters(CommandTarget& target, WPARAM wParam, LPARAM lParam) {
  return (Target<Handler>(target).*Handler)(wParam, lParam);
}

}  // namespace detail

// Any message, its parameters uncracked: LRESULT Handler(WPARAM, LPARAM)
template <UINT message, auto Handler>
constexpr MessageEntry Message() {
  return {message, 0, 0, &detail::Parameters<Handler>};
}

// WM_SYSCOMMAND: void Handler(UINT command, LPARAM)
template <auto Handler>
constexpr MessageEntry SysCommand() {
  return {WM_SYSCOMMAND, 0, 0, &detail::SysCommand<Handler>};
}

// WM_PAINT: void Handler()
template <auto Handler>
constexpr MessageEntry Paint() {
  return {WM_PAINT, 0, 0, &detail::NoArguments<Handler>};
}

// WM_QUERYDRAGICON: HCURSOR Handler()
template <auto Handler>
constexpr MessageEntry QueryDragIcon() {
  return {WM_QUERYDRAGICON, 0, 0, &detail::ReturnsCursor<Handler>};
}

// WM_DROPFILES: void Handler(HDROP)
template <auto Handler>
constexpr MessageEntry DropFiles() {
  return {WM_DROPFILES, 0, 0, &detail::DropFiles<Handler>};
}

// WM_COMMAND with BN_CLICKED from control `id`: void Handler()
template <WORD id, auto Handler>
constexpr MessageEntry Clicked() {
  return {WM_COMMAND, BN_CLICKED, id, &detail::NoArguments<Handler>};
}

// WM_COMMAND for command `id` from a menu or a button: void Handler()
template <WORD id, auto Handler>
constexpr MessageEntry Command() {
  return {WM_COMMAND, 0, id, &detail::NoArguments<Handler>};
}

}  // namespace entry
}  // namespace olvex::win32
