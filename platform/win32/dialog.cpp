#include "platform/win32/dialog.h"

#include "platform/win32/resources.h"

namespace olvex::win32 {

Dialog::Dialog(UINT template_id, Window* parent) : template_id_(template_id), parent_(parent) {}

const MessageMap& Dialog::DialogMessageMap() {
  static constexpr MessageEntry entries[] = {
      entry::Command<IDOK, &Dialog::OnOK>(),
      entry::Command<IDCANCEL, &Dialog::OnCancel>(),
  };
  static const MessageMap map{&CommandTarget::BaseMessageMap(), entries};
  return map;
}

const MessageMap& Dialog::GetMessageMap() const { return DialogMessageMap(); }

INT_PTR Dialog::DoModal() {
  HWND owner = parent_ != nullptr ? parent_->GetSafeHwnd() : GetActiveWindow();
  if (owner != nullptr) owner = GetAncestor(owner, GA_ROOT);
  const LPCWSTR name = MAKEINTRESOURCEW(template_id_);
  return DialogBoxParamW(FindResourceModule(name, RT_DIALOG), name, owner, &DialogProcedure,
                         reinterpret_cast<LPARAM>(this));
}

BOOL Dialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void Dialog::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnPaint() { Default(); }

void Dialog::EndDialog(int result) { ::EndDialog(GetSafeHwnd(), result); }

INT_PTR CALLBACK Dialog::DialogProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                         LPARAM lParam) noexcept {
  if (message != WM_INITDIALOG) return FALSE;  // the subclassed procedure saw it first
  auto* dialog = reinterpret_cast<Dialog*>(lParam);
  dialog->Subclass(hwnd);
  RECT before;
  GetWindowRect(hwnd, &before);
  const INT_PTR result =
      dialog->WithCurrent(message, wParam, lParam, [&] { return dialog->OnInitDialog(); });
  // Where the program did not move its dialog, the dialog goes where users
  // look for it: the main window in the middle of the screen, any other
  // dialog in the middle of the window that owns it. The template's own
  // position (0, 0) would put it in a corner, over its owner's caption.
  RECT after;
  if (IsWindow(hwnd) && GetWindowRect(hwnd, &after) && EqualRect(&before, &after)) {
    dialog->Centre();
  }
  return result;
}

}  // namespace olvex::win32
