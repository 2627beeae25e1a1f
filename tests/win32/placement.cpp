/*
 * Measures window rectangles and formats them for the placement checks.
 */
#include "tests/win32/placement.h"

#include <cstdlib>

namespace olvex::testing {

RECT WorkArea(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

std::string Placement(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

LONG OffCentre(const RECT& inner, const RECT& outer) {
  // Sums of opposite edges are twice the middle, which keeps half pixels in integers. The
  // distances on both axes are added, then halved with rounding up: dx = 1 and dy = 2 give (1 + 2
  // + 1) / 2 = 2.
  const LONG dx = (inner.left + inner.right) - (outer.left + outer.right);
  const LONG dy = (inner.top + inner.bottom) - (outer.top + outer.bottom);
  return (std::abs(dx) + std::abs(dy) + 1) / 2;
}

}  // namespace olvex::testing
