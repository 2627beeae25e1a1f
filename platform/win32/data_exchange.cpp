#include "platform/win32/data_exchange.h"

namespace olvex::win32 {

void ExchangeCheck(DataExchange& dx, int controlId, int& value) {
  if (dx.Saving()) {
    value = IsDlgButtonChecked(dx.Dialog(), controlId) == BST_CHECKED ? 1 : 0;
  } else {
    CheckDlgButton(dx.Dialog(), controlId, value != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
}

}  // namespace olvex::win32
