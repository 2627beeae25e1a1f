/*
 * Copies part of the screen into 24-bit RGB images, so whatever lies over a window is in the
 * picture too. SaveScreenshot asks the windows to repaint, waits for their threads and the
 * display, and then captures and writes the file; CaptureWindows by itself takes what is shown at
 * that moment. DistinctColours needs only the finished image.
 */
#include "tests/win32/screenshot.h"

#include <algorithm>
#include <set>
#include <thread>

#include "tests/win32/host_path.h"

namespace olvex::testing {

RgbImage CaptureWindows(std::initializer_list<HWND> windows) {
  RECT area{};
  bool first = true;
  for (HWND hwnd : windows) {
    RECT r;
    GetWindowRect(hwnd, &r);
    if (first) {
      area = r;
      first = false;
    } else {
      UnionRect(&area, &area, &r);
    }
  }
  InflateRect(&area, 8, 8);
  // The margin may reach past the screen: a window at x = 3 gives -5, which becomes 0. Windows
  // wholly outside leave no width or height, and the result is an empty image.
  area.left = std::max<LONG>(area.left, 0);
  area.top = std::max<LONG>(area.top, 0);
  area.right = std::min<LONG>(area.right, GetSystemMetrics(SM_CXSCREEN));
  area.bottom = std::min<LONG>(area.bottom, GetSystemMetrics(SM_CYSCREEN));

  RgbImage image;
  image.width = area.right - area.left;
  image.height = area.bottom - area.top;
  if (image.width <= 0 || image.height <= 0) return {};

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, image.width, image.height, screen, area.left, area.top, SRCCOPY);
  // GDI may batch drawing calls, so the copy has to be completed before the bitmap's memory is
  // read directly.
  GdiFlush();

  const auto* bgra = static_cast<const std::uint8_t*>(bits);
  image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
  // Rows of 32-bit pixels have no padding, so one running index covers the image. Each pixel is
  // stored as blue, green, red and is turned round here.
  for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i) {
    image.rgb.push_back(bgra[i * 4 + 2]);
    image.rgb.push_back(bgra[i * 4 + 1]);
    image.rgb.push_back(bgra[i * 4 + 0]);
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

std::size_t DistinctColours(const RgbImage& image) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    colours.insert(image.rgb[i] << 16 | image.rgb[i + 1] << 8 | image.rgb[i + 2]);
  }
  return colours.size();
}

std::filesystem::path ScreenshotFolder() {
  std::filesystem::path path = ScreenshotPath();
  std::filesystem::create_directories(path);
  return path;
}

RgbImage SaveScreenshot(const char* name, std::initializer_list<HWND> windows) {
  for (HWND hwnd : windows) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
  // Painting happens on the windows' own threads; give it time to reach the display.
  for (HWND hwnd : windows) {
    DWORD_PTR ignored = 0;
    // The timeout keeps a hung window from blocking the test run; the capture then goes ahead
    // anyway.
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  RgbImage image = CaptureWindows(windows);
  WritePng(ScreenshotFolder() / (std::string(name) + ".png"), image);
  return image;
}

}  // namespace olvex::testing
