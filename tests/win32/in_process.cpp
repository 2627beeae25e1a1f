/*
 * Runs a modal window on the calling thread while a second thread finds it and drives it. The
 * calling thread stays inside the show callback until the window closes, so the driver has to
 * close whatever is left; only then is the flag set and the driver joined.
 */
#include "tests/win32/in_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/olvex_dlg.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {
namespace {

bool OnThread(HWND hwnd, DWORD thread) { return GetWindowThreadProcessId(hwnd, nullptr) == thread; }

}  // namespace

void RunWithDriver(const std::function<void()>& show, const std::function<void(HWND)>& drive) {
  const DWORD ui = GetCurrentThreadId();
  std::atomic<bool> ended{false};
  std::thread driver([&] {
    HWND main = WaitForTopLevel([ui](HWND hwnd) {
      return OnThread(hwnd, ui) && IsDialogClass(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr;
    });
    if (main != nullptr) {
      drive(main);
    } else {
      ADD_FAILURE() << "the main window did not show";
    }
    // Repeats because another dialog may still be open after one closes; posting rather than
    // sending keeps the driver from blocking on the UI thread.
    while (!ended) {
      for (HWND hwnd : TopLevelWindows()) {
        if (OnThread(hwnd, ui) && IsDialogClass(hwnd)) PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  show();
  ended = true;
  driver.join();
}

void RunMainWindow(const std::function<void(HWND)>& drive) {
  RunWithDriver(
      [] {
        COlvexDlg dlg;
        dlg.DoModal();
      },
      drive);
}

}  // namespace olvex::testing
