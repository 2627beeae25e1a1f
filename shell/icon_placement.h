// Where the icon goes in the client area of the minimised window.
#pragma once

namespace olvex {

// Centres an icon of `icon` pixels in `client` pixels, rounding half a pixel
// up; the division truncates toward zero, so a client 4 pixels narrower than
// the icon gives -1, not -2.
constexpr int CentredIconOrigin(int client, int icon) { return (client - icon + 1) / 2; }

}  // namespace olvex
