#include "shell/olvex_dlg.h"

#include <string>

#include "batch/drop_batch.h"
#include "platform/win32/data_exchange.h"
#include "platform/win32/paint_dc.h"
#include "platform/win32/resources.h"
#include "platform/win32/win32_drop_platform.h"
#include "res/resource.h"
#include "shell/about_dlg.h"
#include "shell/icon_placement.h"

namespace olvex {
namespace {

constexpr UINT kKeepSizeAndPlace = SWP_NOMOVE | SWP_NOSIZE;

}  // namespace

COlvexDlg::COlvexDlg(win32::Window* parent)
    : Dialog(IDD_MAIN_DIALOG, parent), m_hIcon(nullptr), m_bAlwaysOnTop(1) {
  const LPCWSTR icon = MAKEINTRESOURCEW(IDR_MAINFRAME);
  m_hIcon = LoadIconW(win32::FindResourceModule(icon, RT_GROUP_ICON), icon);
}

COlvexDlg::~COlvexDlg() = default;

const win32::MessageMap& COlvexDlg::GetMessageMap() const {
  static constexpr win32::MessageEntry entries[] = {
      win32::entry::SysCommand<&COlvexDlg::OnSysCommand>(),
      win32::entry::Paint<&COlvexDlg::OnPaint>(),
      win32::entry::QueryDragIcon<&COlvexDlg::OnQueryDragIcon>(),
      win32::entry::DropFiles<&COlvexDlg::OnDropFiles>(),
      win32::entry::Clicked<IDOK, &COlvexDlg::OnClickedOk>(),
      win32::entry::Clicked<IDC_ALWAYS_ON_TOP, &COlvexDlg::OnClickedAlwaysOnTop>(),
  };
  static const win32::MessageMap map{&Dialog::DialogMessageMap(), entries};
  return map;
}

void COlvexDlg::DoDataExchange(win32::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  win32::ExchangeCheck(dx, IDC_ALWAYS_ON_TOP, m_bAlwaysOnTop);
}

BOOL COlvexDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  AddAboutEntry();

  Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  if (m_bAlwaysOnTop) SetWindowPos(wndTopMost, 0, 0, 0, 0, kKeepSizeAndPlace);
  return TRUE;
}

void COlvexDlg::AddAboutEntry() {
  HMENU menu = GetSystemMenu(FALSE);
  if (menu == nullptr) return;
  const std::wstring text = win32::LoadStringResource(IDS_ABOUTBOX);
  if (text.empty()) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text.c_str());
}

void COlvexDlg::OnSysCommand(UINT command, LPARAM) {
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  Default();
}

void COlvexDlg::OnPaint() {
  if (!IsIconic()) {
    Dialog::OnPaint();
    return;
  }
  win32::PaintDc dc(*this);
  Send(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.Handle()), 0);
  const int icon_width = GetSystemMetrics(SM_CXICON);
  const int icon_height = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(&client);
  const int x = CentredIconOrigin(client.right - client.left, icon_width);
  const int y = CentredIconOrigin(client.bottom - client.top, icon_height);
  DrawIcon(dc.Handle(), x, y, m_hIcon);
}

HCURSOR COlvexDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void COlvexDlg::OnDropFiles(HDROP drop) {
  win32::Win32DropPlatform platform(drop, *this);
  HandleDrop(platform);
  DragFinish(drop);
}

void COlvexDlg::OnClickedOk() {
  // Enter must neither close the window nor read its controls.
}

void COlvexDlg::OnClickedAlwaysOnTop() {
  UpdateData(TRUE);
  if (m_bAlwaysOnTop) {
    SetWindowPos(wndTopMost, 0, 0, 0, 0, kKeepSizeAndPlace);
  } else {
    // Bottom takes the topmost state away, top then brings the window in
    // front of the other ordinary windows.
    SetWindowPos(wndBottom, 0, 0, 0, 0, kKeepSizeAndPlace);
    SetWindowPos(wndTop, 0, 0, 0, 0, kKeepSizeAndPlace);
    // Some window systems (Wine) keep the topmost state at the bottom
    // placement; there the not-topmost placement takes it away instead.
    if ((GetWindowLongW(GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
      SetWindowPos(wndNoTopMost, 0, 0, 0, 0, kKeepSizeAndPlace);
    }
  }
}

}  // namespace olvex
