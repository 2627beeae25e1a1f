// The application object: its start routine runs InitInstance, which in a
// dialog program shows the main window modally and returns FALSE to end.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/message_map.h"
#include "platform/win32/window.h"

namespace olvex::win32 {

class Application : public CommandTarget {
 public:
  Application() = default;
  ~Application() override = default;

  const MessageMap& GetMessageMap() const override;
  static const MessageMap& ApplicationMessageMap();

  // Runs InitInstance, then ends the program with exit code 0.
  int Run();

  virtual BOOL InitInstance();

  // Names the registry key for settings. This layer stores nothing there.
  void SetRegistryKey(std::wstring_view key) { registry_key_ = key; }
  const std::wstring& RegistryKey() const { return registry_key_; }

  // Commands that the main window does not handle come to this object.
  void SetMainWindow(Window* window);
  Window* MainWindow() const { return main_window_; }

  // The standard Help command. There is no help content to show.
  void OnHelp();

 private:
  std::wstring registry_key_;
  Window* main_window_ = nullptr;
};

}  // namespace olvex::win32
