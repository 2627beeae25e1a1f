// The main window run inside the test process, on the test's own thread as
// the program runs it, while a driver thread works it like a user.
#pragma once

#include <functional>

#include "platform/win32/win32_api.h"

namespace olvex::testing {

// Runs `show` (which shows a modal main window, e.g. COlvexDlg::DoModal) on
// this thread and `drive` on a second thread with the main window once it is
// visible. Whatever `drive` leaves open is closed with IDCANCEL afterwards.
void RunWithDriver(const std::function<void()>& show, const std::function<void(HWND)>& drive);

// The same for a COlvexDlg.
void RunMainWindow(const std::function<void(HWND)>& drive);

}  // namespace olvex::testing
