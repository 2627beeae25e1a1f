#include "shell/olvex_dlg.h"

#include <functional>
#include <string>

#include "batch/drop_batch.h"
#include "platform/win32/data_exchange.h"
#include "platform/win32/paint_dc.h"
#include "platform/win32/resources.h"
#include "res/resource.h"
#include "shell/about_dlg.h"
#include "shell/command_line_drop.h"
#include "shell/drop_worker.h"
#include "shell/icon_placement.h"

namespace olvex {
namespace {

constexpr UINT kKeepSizeAndPlace = SWP_NOMOVE | SWP_NOSIZE;

constexpr UINT kDropOnShow = WM_APP + 3;
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressPeriodMs = 100;
// A drop shorter than this shows no progress: it would only flicker.
constexpr auto kProgressAfter = std::chrono::milliseconds(500);
// The progress line, in dialog units: left of the quit button, below the
// check box, where the window has room.
constexpr RECT kProgressPlace = {14, 79, 124, 89};

// The message that tells drops from the shell (WM_COPYDATA and 0x0049,
// WM_COPYGLOBALDATA, carry the drag from Explorer) may reach this window
// even when it runs with more rights than the shell.
constexpr UINT kCopyGlobalData = 0x0049;

}  // namespace

COlvexDlg::COlvexDlg(win32::Window* parent)
    : Dialog(IDD_MAIN_DIALOG, parent), m_hIcon(nullptr), m_bAlwaysOnTop(1) {
  const LPCWSTR icon = MAKEINTRESOURCEW(IDR_MAINFRAME);
  m_hIcon = LoadIconW(win32::FindResourceModule(icon, RT_GROUP_ICON), icon);
}

COlvexDlg::~COlvexDlg() = default;  // a drop under way is stopped and waited for

const win32::MessageMap& COlvexDlg::GetMessageMap() const {
  static constexpr win32::MessageEntry entries[] = {
      win32::entry::SysCommand<&COlvexDlg::OnSysCommand>(),
      win32::entry::Paint<&COlvexDlg::OnPaint>(),
      win32::entry::QueryDragIcon<&COlvexDlg::OnQueryDragIcon>(),
      win32::entry::DropFiles<&COlvexDlg::OnDropFiles>(),
      win32::entry::Clicked<IDOK, &COlvexDlg::OnClickedOk>(),
      win32::entry::Clicked<IDC_ALWAYS_ON_TOP, &COlvexDlg::OnClickedAlwaysOnTop>(),
      // A drop converted off the window's thread.
      win32::entry::Message<DropWorker::kRunOnWindowThread, &COlvexDlg::OnRunOnWindowThread>(),
      win32::entry::Message<DropWorker::kDone, &COlvexDlg::OnDropDone>(),
      win32::entry::Message<kDropOnShow, &COlvexDlg::OnDropOnShow>(),
      win32::entry::Message<WM_TIMER, &COlvexDlg::OnTimer>(),
      win32::entry::Message<WM_SETCURSOR, &COlvexDlg::OnSetCursor>(),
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
  AllowDropsFromLessPrivilegedPrograms();
  if (!files_on_show_.empty()) PostMessageW(GetSafeHwnd(), kDropOnShow, 0, 0);
  return TRUE;
}

void COlvexDlg::AllowDropsFromLessPrivilegedPrograms() {
  // Looked up, not linked: older systems and SDKs lack it.
  using Filter = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  if (user == nullptr) return;
  const auto filter = reinterpret_cast<Filter>(
      reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilterEx")));
  if (filter == nullptr) return;
  constexpr DWORD kAllow = 1;  // MSGFLT_ALLOW
  for (const UINT message :
       {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA), kCopyGlobalData}) {
    filter(GetSafeHwnd(), message, kAllow, nullptr);
  }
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
  // One drop at a time: one that comes while a drop is under way (Wine
  // delivers drops to a window that its box has disabled) is let go unread.
  if (drop_ != nullptr) {
    DragFinish(drop);
    return;
  }
  DragAcceptFiles(GetSafeHwnd(), FALSE);
  try {
    drop_ = std::make_unique<DropWorker>(
        *this, drop,
        DropWorker::Steps{.converting =
                              [this] {
                                converting_ = true;
                                converting_since_ = std::chrono::steady_clock::now();
                                SetTimer(GetSafeHwnd(), kProgressTimer, kProgressPeriodMs, nullptr);
                              },
                          .converted = [this] { HideProgress(); }});
  } catch (...) {
    // No memory or no thread for the drop: nothing of it was converted. It is
    // let go, and the window takes the next one; no exception may leave a
    // window procedure.
    DragFinish(drop);
    DragAcceptFiles(GetSafeHwnd(), TRUE);
  }
}

LRESULT COlvexDlg::OnRunOnWindowThread(WPARAM, LPARAM lParam) {
  (*reinterpret_cast<const std::function<void()>*>(lParam))();
  return 0;
}

LRESULT COlvexDlg::OnDropDone(WPARAM, LPARAM) {
  HideProgress();
  drop_.reset();
  DragAcceptFiles(GetSafeHwnd(), TRUE);
  return 0;
}

LRESULT COlvexDlg::OnDropOnShow(WPARAM, LPARAM) {
  const HDROP drop = MakeDrop(files_on_show_);
  files_on_show_.clear();
  if (drop != nullptr) OnDropFiles(drop);
  return 0;
}

LRESULT COlvexDlg::OnTimer(WPARAM id, LPARAM) {
  if (id != kProgressTimer) return Default();
  if (converting_ && std::chrono::steady_clock::now() - converting_since_ >= kProgressAfter) {
    ShowProgress();
  }
  return 0;
}

LRESULT COlvexDlg::OnSetCursor(WPARAM, LPARAM lParam) {
  if (!converting_ || LOWORD(lParam) != HTCLIENT) return Default();
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return TRUE;
}

void COlvexDlg::ShowProgress() {
  if (progress_ == nullptr) {
    RECT place = kProgressPlace;
    MapDialogRect(GetSafeHwnd(), &place);
    progress_ =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                        place.left, place.top, place.right - place.left, place.bottom - place.top,
                        GetSafeHwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(progress_, WM_SETFONT, static_cast<WPARAM>(Send(WM_GETFONT, 0, 0)), FALSE);
    // The wait cursor shows at once, not at the next move of the mouse.
    POINT at;
    if (GetCursorPos(&at) && WindowFromPoint(at) == GetSafeHwnd()) {
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
  }
  const std::wstring text = std::to_wstring(drop_ != nullptr ? drop_->done() : 0) + L" / " +
                            std::to_wstring(drop_ != nullptr ? drop_->count() : 0) +
                            L"　（Esc で中止）";
  SetWindowTextW(progress_, text.c_str());
}

void COlvexDlg::HideProgress() {
  KillTimer(GetSafeHwnd(), kProgressTimer);
  converting_ = false;
  if (progress_ != nullptr) DestroyWindow(progress_);
  progress_ = nullptr;
}

void COlvexDlg::OnCancel() {
  if (drop_ != nullptr) {
    if (converting_) drop_->RequestStop();
    return;
  }
  Dialog::OnCancel();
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
