#include "platform/win32/application.h"

namespace olvex::win32 {

const MessageMap& Application::ApplicationMessageMap() {
  static const MessageMap map{&CommandTarget::BaseMessageMap(), {}};
  return map;
}

const MessageMap& Application::GetMessageMap() const { return ApplicationMessageMap(); }

int Application::Run() {
  if (!InitInstance()) return 0;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

BOOL Application::InitInstance() { return TRUE; }

void Application::SetMainWindow(Window* window) {
  if (mainWindow_ != nullptr) mainWindow_->SetCommandFallback(nullptr);
  mainWindow_ = window;
  if (mainWindow_ != nullptr) mainWindow_->SetCommandFallback(this);
}

void Application::OnHelp() {}

}  // namespace olvex::win32
