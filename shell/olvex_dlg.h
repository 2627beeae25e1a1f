// The main window: takes dropped files, keeps itself on top while its check
// box is checked, and carries the about entry in its system menu.
#pragma once

#include "platform/win32/dialog.h"

namespace olvex {

class COlvexDlg : public win32::Dialog {
 public:
  explicit COlvexDlg(win32::Window* parent = nullptr);
  ~COlvexDlg() override;
  const win32::MessageMap& GetMessageMap() const override;

 protected:
  void DoDataExchange(win32::DataExchange& dx) override;
  BOOL OnInitDialog() override;

  void OnSysCommand(UINT command, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDropFiles(HDROP drop);
  void OnClickedOk();
  void OnClickedAlwaysOnTop();

 private:
  void AddAboutEntry();

  HICON m_hIcon;
  int m_bAlwaysOnTop;
};

}  // namespace olvex
