// The main window: takes dropped files, keeps itself on top while its check
// box is checked, and carries the about entry in its system menu.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/dialog.h"

namespace olvex {

class DropWorker;

class COlvexDlg : public win32::Dialog {
 public:
  explicit COlvexDlg(win32::Window* parent = nullptr);
  ~COlvexDlg() override;
  const win32::MessageMap& GetMessageMap() const override;

  // Files handed to the program: a drop once the window shows.
  void DropOnShow(std::vector<std::wstring> files) { files_on_show_ = std::move(files); }

 protected:
  void DoDataExchange(win32::DataExchange& dx) override;
  BOOL OnInitDialog() override;

  void OnSysCommand(UINT command, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDropFiles(HDROP drop);
  void OnClickedOk();
  void OnClickedAlwaysOnTop();
  // While files are converted, the Escape key, the quit button and the
  // close box stop the drop after the file under way instead.
  void OnCancel() override;

 private:
  void AddAboutEntry();
  void AllowDropsFromLessPrivilegedPrograms();
  LRESULT OnRunOnWindowThread(WPARAM, LPARAM lParam);
  LRESULT OnDropDone(WPARAM, LPARAM);
  LRESULT OnDropOnShow(WPARAM, LPARAM);
  LRESULT OnTimer(WPARAM id, LPARAM);
  LRESULT OnSetCursor(WPARAM, LPARAM);
  void ShowProgress();
  void HideProgress();

  HICON m_hIcon;
  int m_bAlwaysOnTop;
  std::vector<std::wstring> files_on_show_;
  // The drop under way, from its arrival to its summary's close.
  std::unique_ptr<DropWorker> drop_;
  bool converting_ = false;
  std::chrono::steady_clock::time_point converting_since_;
  HWND progress_ = nullptr;  // the progress line, while it shows
};

}  // namespace olvex
