// Data exchange between a dialog's controls and the members bound to them.
#pragma once

#include "platform/win32/win32_api.h"

namespace olvex::win32 {

class DataExchange {
 public:
  DataExchange(HWND dialog, bool save_and_validate) : dialog_(dialog), saving_(save_and_validate) {}

  HWND Dialog() const { return dialog_; }
  // True when the controls are stored into the members, false when loaded.
  bool Saving() const { return saving_; }

 private:
  HWND dialog_;
  bool saving_;
};

// Binds check box `control_id` to `value`: loading checks the box for a
// non-zero value; saving stores 1 for a checked box and 0 otherwise.
void ExchangeCheck(DataExchange& dx, int control_id, int& value);

}  // namespace olvex::win32
