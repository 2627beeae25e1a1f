// The drop platform of the Windows program: the shell's drop list, file
// status by wide path, and message boxes owned by the window that got the drop.
#pragma once

#include "platform/drop_platform.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/window.h"

namespace olvex::win32 {

class Win32DropPlatform final : public DropPlatform {
 public:
  // `window` is handling the WM_DROPFILES message that carried `drop`; the
  // handle stays the caller's to release.
  Win32DropPlatform(HDROP drop, Window& window);

  std::size_t DropCount() override;
  std::filesystem::path DropEntry(std::size_t index) override;
  bool QueryStatus(const std::filesystem::path& path, FileStatus& status) override;
  bool AskOkCancel(const std::string& text) override;
  void ShowOk(const std::string& text) override;
  void DefaultHandling() override;

 private:
  int ShowBox(const std::string& text, UINT type);

  HDROP drop_;
  Window& window_;
};

}  // namespace olvex::win32
