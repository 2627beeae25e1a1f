// Olvex.exe as the user starts it: its own process, found by its window.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace olvex::testing {

// The program under test.
std::filesystem::path OlvexExe();

class OlvexProcess {
 public:
  // Starts Olvex.exe with `arguments` on its command line, each quoted, and
  // waits for its main window.
  explicit OlvexProcess(const std::vector<std::wstring>& arguments = {});
  OlvexProcess(const OlvexProcess&) = delete;
  OlvexProcess& operator=(const OlvexProcess&) = delete;
  // Ends the program if a test left it running.
  ~OlvexProcess();

  HWND MainWindow() const { return main_; }
  DWORD Id() const { return info_.dwProcessId; }

  // True when the program ended within `timeout`; its exit code goes to `code`.
  bool WaitForExit(DWORD& code, std::chrono::milliseconds timeout);
  bool HasEnded() const;

 private:
  PROCESS_INFORMATION info_{};
  HWND main_ = nullptr;
};

}  // namespace olvex::testing
