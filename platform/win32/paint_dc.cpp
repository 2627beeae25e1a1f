/*
 * Ties EndPaint to scope exit, reusing the handle and PAINTSTRUCT that BeginPaint was given.
 */
#include "platform/win32/paint_dc.h"

#include "platform/win32/window.h"

namespace olvex::win32 {

PaintDc::PaintDc(const Window& window)
    : hwnd_(window.GetSafeHwnd()), dc_(BeginPaint(hwnd_, &paint_)) {}

PaintDc::~PaintDc() { EndPaint(hwnd_, &paint_); }

}  // namespace olvex::win32
