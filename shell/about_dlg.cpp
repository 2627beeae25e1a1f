/*
 * Runs the IDD_ABOUTBOX dialog with no message entries of its own, so lookup goes on to Dialog's
 * table.
 */
#include "shell/about_dlg.h"

#include "res/resource.h"

namespace olvex {

CAboutDlg::CAboutDlg() : Dialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

const win32::MessageMap& CAboutDlg::GetMessageMap() const {
  static const win32::MessageMap map{&Dialog::DialogMessageMap(), {}};
  return map;
}

void CAboutDlg::DoDataExchange(win32::DataExchange& dx) { Dialog::DoDataExchange(dx); }

}  // namespace olvex
