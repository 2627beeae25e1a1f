/*
 * Finds windows by walking the z-order and works them with window messages, so it can act from
 * outside the thread that owns them. WaitUntil is the base of the waiting functions: it polls a
 * condition and keeps the caller's own messages moving. Sent messages, as in Click, return once
 * they are handled, while PressKey posts its messages and returns at once, so its effect has to be
 * waited for.
 */
#include "tests/win32/window_driver.h"

#include <thread>

namespace olvex::testing {

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Windows of this thread must answer what the windows under test send them.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  // The condition never holds, so the wait runs its full time.
  WaitUntil([] { return false; }, time);
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  for (HWND hwnd = GetTopWindow(nullptr); hwnd != nullptr; hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
    if (IsWindowVisible(hwnd)) windows.push_back(hwnd);
  }
  return windows;
}

HWND FindTopLevel(const std::function<bool(HWND)>& match) {
  for (HWND hwnd : TopLevelWindows()) {
    if (match(hwnd)) return hwnd;
  }
  return nullptr;
}

HWND WaitForTopLevel(const std::function<bool(HWND)>& match, std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  // The condition also stores the handle it found; after a timeout it is still null.
  WaitUntil([&] { return (found = FindTopLevel(match)) != nullptr; }, timeout);
  return found;
}

bool IsDialogClass(HWND hwnd) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  return std::wstring(name) == L"#32770";
}

HWND FindOwnedDialog(HWND owner) {
  return FindTopLevel(
      [&](HWND hwnd) { return GetWindow(hwnd, GW_OWNER) == owner && IsDialogClass(hwnd); });
}

HWND WaitForOwnedDialog(HWND owner, std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindOwnedDialog(owner)) != nullptr; }, timeout);
  return found;
}

std::wstring WindowText(HWND hwnd) {
  // WM_GETTEXT is carried across threads and processes.
  const auto length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied =
      SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // One character more was allocated for the closing zero; the size is cut to what was really
  // copied.
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // The marker sets a missing control apart from one whose text is empty.
  return control != nullptr ? WindowText(control) : std::wstring(L"<no control>");
}

bool IsTopmost(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

bool IsAbove(HWND upper, HWND lower) {
  // Walks upwards from `lower`, so a window does not count as above itself.
  for (HWND hwnd = GetWindow(lower, GW_HWNDPREV); hwnd != nullptr;
       hwnd = GetWindow(hwnd, GW_HWNDPREV)) {
    if (hwnd == upper) return true;
  }
  return false;
}

// Returns only after the click has been handled; a button that opens a modal dialog holds the
// caller until that dialog closes.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

HWND FocusedWindow(HWND hwnd) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void PressKey(HWND hwnd, UINT virtual_key) {
  HWND target = FocusedWindow(hwnd);
  if (target == nullptr) target = hwnd;
  const UINT scan = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
  PostMessageW(target, WM_KEYDOWN, virtual_key, 1 | (static_cast<LPARAM>(scan) << 16));
  // Bits 30 and 31 mark a key that was down and is now released. For Escape, scan code 1, the two
  // values are 0x00010001 and 0xC0010001.
  PostMessageW(target, WM_KEYUP, virtual_key,
               1 | (static_cast<LPARAM>(scan) << 16) | (LPARAM{3} << 30));
}

void FocusControl(HWND dialog, int id) {
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

void Sync(HWND hwnd) {
  DWORD_PTR ignored = 0;
  // Sent messages are handled ahead of posted ones, so this does not wait for keys from PressKey.
  // After 10 seconds it returns without reporting the timeout.
  SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

}  // namespace olvex::testing
