#include "platform/win32/application.h"

namespace olvex::win32 {

const MessageMap& Application::ApplicationMessageMap() {
  static const MessageMap map{&CommandTarget::BaseMessageMap(), {}};
  return map;
}

const MessageMap& Application::GetMessageMap() const { return ApplicationMessageMap(); }

// A dialog program: InitInstance runs the main window's own modal loop and
// returns once it has closed, so no message loop follows it.
int Application::Run() {
  InitInstance();
  return 0;
}

BOOL Application::InitInstance() { return TRUE; }

void Application::SetMainWindow(Window* window) {
  if (main_window_ != nullptr) main_window_->SetCommandFallback(nullptr);
  main_window_ = window;
  if (main_window_ != nullptr) main_window_->SetCommandFallback(this);
}

void Application::OnHelp() {}

}  // namespace olvex::win32
