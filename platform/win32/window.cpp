/*
 * Puts an object in front of an existing window's procedure. Subclass stores the object in the
 * window's user data and swaps the procedure; from then on WindowProcedure finds the object,
 * records the message as current and hands it to Route. The object's handlers come first, then the
 * command fallback, then Default, which passes the recorded message to the previous procedure.
 * Once the window is destroyed the link is cut, and both default calls return 0.
 */
#include "platform/win32/window.h"

#include "platform/win32/data_exchange.h"

namespace olvex::win32 {

LRESULT Window::Default() {
  if (hwnd_ == nullptr || previous_procedure_ == nullptr) return 0;
  return CallWindowProcW(previous_procedure_, hwnd_, current_.message, current_.wParam,
                         current_.lParam);
}

LRESULT Window::DefaultFor(UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd_ == nullptr || previous_procedure_ == nullptr) return 0;
  return CallWindowProcW(previous_procedure_, hwnd_, message, wParam, lParam);
}

BOOL Window::UpdateData(BOOL save_and_validate) {
  DataExchange dx(hwnd_, save_and_validate != FALSE);
  DoDataExchange(dx);
  return TRUE;
}

void Window::DoDataExchange(DataExchange&) {}

BOOL Window::SetWindowPos(HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(hwnd_, insert_after, x, y, cx, cy, flags);
}

BOOL Window::IsIconic() const { return ::IsIconic(hwnd_); }

void Window::Centre() {
  const HWND owner = GetWindow(hwnd_, GW_OWNER);
  // A hidden or minimised owner gives no useful place, so the work area is used instead.
  const bool on_owner = owner != nullptr && IsWindowVisible(owner) && !::IsIconic(owner);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(on_owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST),
                       &monitor)) {
    return;
  }
  const RECT work = monitor.rcWork;
  RECT around = work;
  if (on_owner) GetWindowRect(owner, &around);
  RECT window;
  GetWindowRect(hwnd_, &window);
  const LONG width = window.right - window.left;
  const LONG height = window.bottom - window.top;
  // An owner from 100 to 500 and a window 200 wide give 100 + (400 - 200) / 2 = 200.
  LONG x = around.left + (around.right - around.left - width) / 2;
  LONG y = around.top + (around.bottom - around.top - height) / 2;
  // Inside the work area, its top-left corner first where it is too big.
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  // Comes after the right-edge check so that the left edge wins: 1000 wide in 0 to 800 gives -200,
  // then 0.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::GetClientRect(RECT* rect) const { ::GetClientRect(hwnd_, rect); }

HMENU Window::GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(hwnd_, revert); }

LRESULT Window::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageW(hwnd_, message, wParam, lParam);
}

void Window::Subclass(HWND hwnd) {
  hwnd_ = hwnd;
  // Stored before the procedure is swapped, so the first message WindowProcedure gets already
  // finds its object.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previous_procedure_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure)));
}

LRESULT Window::Route(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (RunHandler(message, wParam, lParam, result)) return result;
  // A command the fallback leaves unhandled still goes on to this window's Default.
  if (message == WM_COMMAND && command_fallback_ != nullptr &&
      command_fallback_->RunHandler(message, wParam, lParam, result)) {
    return result;
  }
  return Default();
}

LRESULT CALLBACK Window::WindowProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                         LPARAM lParam) noexcept {
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  const LRESULT result = window->WithCurrent(
      message, wParam, lParam, [&] { return window->Route(message, wParam, lParam); });
  // The last message a window gets. The handle is cleared only after routing, because Default
  // needs it to pass this message on.
  if (message == WM_NCDESTROY) {
    // The window is gone; the object may outlive it (a dialog object after DoModal).
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->hwnd_ = nullptr;
    window->previous_procedure_ = nullptr;
  }
  return result;
}

}  // namespace olvex::win32
