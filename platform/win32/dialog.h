// A modal dialog built on a dialog template of the program's resources.
#pragma once

#include "platform/win32/window.h"

namespace olvex::win32 {

class Dialog : public Window {
 public:
  // `parent` may be null: the modal dialog is then owned by the calling
  // thread's active window, if there is one.
  explicit Dialog(UINT template_id, Window* parent = nullptr);
  ~Dialog() override = default;

  const MessageMap& GetMessageMap() const override;
  static const MessageMap& DialogMessageMap();

  // Creates the window, runs its modal loop and returns the value the dialog
  // ended with, or -1 when the window could not be created.
  INT_PTR DoModal();

  // Loads the controls from the members. Returns TRUE so that the focus goes
  // to the first control that takes it.
  virtual BOOL OnInitDialog();

 protected:
  // Stores the controls into the members and ends the dialog with IDOK.
  virtual void OnOK();
  // Ends the dialog with IDCANCEL.
  virtual void OnCancel();
  // The default painting of the window.
  void OnPaint();

  void EndDialog(int result);

 private:
  static INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept;

  UINT template_id_;
  Window* parent_;
};

}  // namespace olvex::win32
