/*
 * Starts the program as a child process, looks for its main window, and owns the process handles
 * until destruction. A null process handle marks a failed start, and the waiting methods and the
 * destructor test it before they touch the process. The main window can be null even after a
 * successful start, so callers check MainWindow() first.
 */
#include "tests/win32/olvex_process.h"

#include <string>

#include "tests/win32/host_path.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {

std::filesystem::path OlvexExe() { return OlvexExePath(); }

OlvexProcess::OlvexProcess(const std::vector<std::wstring>& arguments) {
  const std::filesystem::path exe = OlvexExe();
  std::wstring command_line = L"\"" + exe.wstring() + L"\"";
  for (const std::wstring& argument : arguments) command_line += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info_)) {
    info_ = {};
    return;
  }
  WaitForInputIdle(info_.hProcess, 10000);
  const DWORD id = info_.dwProcessId;
  main_ = WaitForTopLevel([id](HWND hwnd) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    return owner == id && IsDialogClass(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr &&
           WindowText(hwnd) == L"Olvex";
  });
}

OlvexProcess::~OlvexProcess() {
  if (info_.hProcess == nullptr) return;
  // A process still running is terminated and given up to ten seconds to go before its handles are
  // closed.
  if (!HasEnded()) {
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

bool OlvexProcess::WaitForExit(DWORD& code, std::chrono::milliseconds timeout) {
  if (info_.hProcess == nullptr) return false;
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return false;
  }
  // The caller's code is written only on this path; after a timeout it keeps its old value.
  GetExitCodeProcess(info_.hProcess, &code);
  return true;
}

bool OlvexProcess::HasEnded() const {
  return info_.hProcess == nullptr || WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0;
}

}  // namespace olvex::testing
