// Finding and working the windows under test, from another thread or another
// process, the way a user's clicks and keys would reach them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace olvex::testing {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Handles this thread's messages for `time`, for checks that something does
// not happen.
void PumpFor(std::chrono::milliseconds time);

// Visible top-level windows, topmost first (the z-order).
std::vector<HWND> TopLevelWindows();

// The first visible top-level window that `match` accepts, or null.
HWND FindTopLevel(const std::function<bool(HWND)>& match);
HWND WaitForTopLevel(const std::function<bool(HWND)>& match,
                     std::chrono::milliseconds timeout = 10s);

// A visible dialog-class window owned by `owner`: a message box or a dialog.
HWND FindOwnedDialog(HWND owner);
HWND WaitForOwnedDialog(HWND owner, std::chrono::milliseconds timeout = 10s);

bool IsDialogClass(HWND hwnd);
std::wstring WindowText(HWND hwnd);
std::wstring ControlText(HWND dialog, int id);
bool IsTopmost(HWND hwnd);
// True when `upper` comes before `lower` in the z-order of top-level windows.
bool IsAbove(HWND upper, HWND lower);

// Clicks a button as the mouse would, through BM_CLICK.
void Click(HWND dialog, int id);
// A key press as the keyboard would deliver it: WM_KEYDOWN and WM_KEYUP posted
// to the window that has the keyboard focus in `hwnd`'s thread.
void PressKey(HWND hwnd, UINT virtual_key);
// Moves the keyboard focus of a dialog to control `id`.
void FocusControl(HWND dialog, int id);
// The window with the keyboard focus in `hwnd`'s thread.
HWND FocusedWindow(HWND hwnd);
// Waits until every message sent to `hwnd` before has been handled.
void Sync(HWND hwnd);

}  // namespace olvex::testing
