// The about box: icon, name and version, maker's notice, OK.
#pragma once

#include "platform/win32/dialog.h"

namespace olvex {

class CAboutDlg : public win32::Dialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;
  const win32::MessageMap& GetMessageMap() const override;

 protected:
  void DoDataExchange(win32::DataExchange& dx) override;
};

}  // namespace olvex
