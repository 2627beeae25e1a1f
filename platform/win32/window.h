// A window whose messages go through the message tables of its class chain;
// whatever no table handles goes on to the procedure the window had before.
#pragma once

#include "platform/win32/message_map.h"
#include "platform/win32/win32_api.h"

namespace olvex::win32 {

class DataExchange;

class Window : public CommandTarget {
 public:
  Window() = default;
  ~Window() override = default;

  HWND GetSafeHwnd() const { return hwnd_; }

  // Passes the message being handled, as it was received, to the window's
  // previous procedure.
  LRESULT Default();
  // The same for a message handled earlier, whose handling was left for
  // later (a drop that is converted off this thread).
  LRESULT DefaultFor(UINT message, WPARAM wParam, LPARAM lParam);

  // Loads the controls from the members (false) or stores them back (true).
  BOOL UpdateData(BOOL save_and_validate = TRUE);

  BOOL SetWindowPos(HWND insert_after, int x, int y, int cx, int cy, UINT flags);
  BOOL IsIconic() const;
  // Centres the window on its owner, or on the work area of its screen when
  // it has no visible owner, and keeps it inside that work area.
  void Centre();
  void GetClientRect(RECT* rect) const;
  HMENU GetSystemMenu(BOOL revert) const;
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;

  // Commands that no table of this window handles are offered to `target`.
  void SetCommandFallback(CommandTarget* target) { command_fallback_ = target; }

  // Insert-after values of SetWindowPos.
  static inline const HWND wndTop = HWND_TOP;
  static inline const HWND wndBottom = HWND_BOTTOM;
  static inline const HWND wndTopMost = HWND_TOPMOST;
  static inline const HWND wndNoTopMost = HWND_NOTOPMOST;

 protected:
  virtual void DoDataExchange(DataExchange& dx);

  // Takes over an existing window: its messages now come here first.
  void Subclass(HWND hwnd);

  // Makes `message` the current message while `run` handles it. Handlers may
  // run nested loops (boxes, dialogs) that deliver other messages to this
  // window, so the outer message comes back afterwards.
  template <class Run>
  LRESULT WithCurrent(UINT message, WPARAM wParam, LPARAM lParam, Run run) {
    const CurrentMessage outer = current_;
    current_ = {message, wParam, lParam};
    const LRESULT result = run();
    current_ = outer;
    return result;
  }

 private:
  struct CurrentMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  };

  static LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept;
  LRESULT Route(UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
  WNDPROC previous_procedure_ = nullptr;
  CommandTarget* command_fallback_ = nullptr;
  CurrentMessage current_;
};

}  // namespace olvex::win32
