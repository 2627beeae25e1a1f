// Where windows stand on the screen, for the checks of their placement.
#pragma once

#include <string>

#include "platform/win32/win32_api.h"

namespace olvex::testing {

// The work area of the monitor that shows most of `window`.
RECT WorkArea(HWND window);

// "x,y wxh".
std::string Placement(const RECT& r);

// How far the middle of `inner` is from the middle of `outer`, in pixels.
LONG OffCentre(const RECT& inner, const RECT& outer);

}  // namespace olvex::testing
