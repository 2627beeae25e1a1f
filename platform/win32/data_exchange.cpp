/*
 * Copies a check box to an int or back, as dx.Saving() tells; an indeterminate box is stored as 0.
 */
#include "platform/win32/data_exchange.h"

namespace olvex::win32 {

void ExchangeCheck(DataExchange& dx, int control_id, int& value) {
  if (dx.Saving()) {
    value = IsDlgButtonChecked(dx.Dialog(), control_id) == BST_CHECKED ? 1 : 0;
  } else {
    CheckDlgButton(dx.Dialog(), control_id, value != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
}

}  // namespace olvex::win32
