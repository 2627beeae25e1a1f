#include "shell/olvex_app.h"

#include "platform/win32/win32_api.h"
#include "shell/command_line_drop.h"
#include "shell/olvex_dlg.h"

namespace olvex {
namespace {

// The standard Help command.
constexpr WORD kIdHelp = 0xE146;

// Names the key for profile settings; no value is read or written there.
constexpr wchar_t kRegistryKey[] =
    L"アプリケーション ウィザードで生成されたローカル アプリケーション";

}  // namespace

COlvexApp theApp;

COlvexApp::COlvexApp() = default;

COlvexApp::~COlvexApp() = default;

const win32::MessageMap& COlvexApp::GetMessageMap() const {
  static constexpr win32::MessageEntry entries[] = {
      win32::entry::Command<kIdHelp, &COlvexApp::OnHelp>(),
  };
  static const win32::MessageMap map{&Application::ApplicationMessageMap(), entries};
  return map;
}

BOOL COlvexApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  Application::InitInstance();
  SetRegistryKey(kRegistryKey);

  {
    COlvexDlg dlg;
    dlg.DropOnShow(CommandLineFiles(GetCommandLineW()));
    SetMainWindow(&dlg);
    dlg.DoModal();
    SetMainWindow(nullptr);
  }
  // FALSE: the program ends instead of entering a message loop.
  return FALSE;
}

}  // namespace olvex
