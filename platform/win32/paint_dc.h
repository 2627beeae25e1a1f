// Painting of a window between BeginPaint and EndPaint.
#pragma once

#include "platform/win32/win32_api.h"

namespace olvex::win32 {

class Window;

class PaintDc {
 public:
  explicit PaintDc(const Window& window);
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc();

  HDC Handle() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

}  // namespace olvex::win32
