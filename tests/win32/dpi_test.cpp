// Olvex.exe at 96 and at 144 DPI (Wine's LogPixels): the dialogs, scaled by
// their font, draw every text whole and open where they belong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/win32/expected_texts.h"
#include "tests/win32/olvex_process.h"
#include "tests/win32/placement.h"
#include "tests/win32/screenshot.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {
namespace {

// Each test writes a resolution into the user's registry, starts the program so that it reads that
// value, and measures its real windows from the outside. The setting must be in place before the
// process starts, and since it is declared first it is put back only after the process object is
// gone. One test covers the main window and its about box, the other a drop of 600 files that Esc
// interrupts. Both pass the main window to a shared check that measures the controls' texts anew
// with GDI.
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// The screen resolution that programs started while the object lives read.
class LogPixels {
 public:
  explicit LogPixels(DWORD dpi) {
    DWORD size = sizeof(old_);
    // Whether the value existed is kept apart from its number, so that the destructor can delete
    // an entry that was absent instead of leaving a 96 behind.
    had_ = RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                        &old_, &size) == ERROR_SUCCESS;
    Set(dpi);
  }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;
  ~LogPixels() {
    if (had_) {
      Set(old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
    }
  }

 private:
  static void Set(DWORD dpi) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
  }
  DWORD old_ = 96;
  bool had_ = false;
};

// Checks that each control lies inside the dialog and that its text, in
// the dialog's font (9 point "MS UI Gothic") at `dpi`, fits in it.
void ExpectNothingClipped(HWND dialog, UINT dpi) {
  RECT client;
  GetClientRect(dialog, &client);
  HDC dc = GetDC(nullptr);
  // A negative height asks for the character height, without the internal leading. 9 points are 9
  // * 96 / 72 = 12 pixels at 96 DPI and 18 at 144.
  HFONT font = CreateFontW(-MulDiv(9, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS UI Gothic");
  HGDIOBJ old = SelectObject(dc, font);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    // Turns screen coordinates into the dialog's client coordinates, taking the rectangle as two
    // points; only then can it be compared with the client rectangle, which starts at 0,0.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    const std::wstring text = WindowText(child);
    SCOPED_TRACE(std::string("control at ") + Placement(r));
    EXPECT_GE(r.left, client.left);
    EXPECT_GE(r.top, client.top);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    wchar_t kind[16] = {};
    GetClassNameW(child, kind, 16);
    // Nothing to measure here: an icon control draws its picture, not its text. Its position has
    // been checked above all the same.
    if (text.empty() || (std::wstring(kind) == L"Static" && (style & SS_TYPEMASK) == SS_ICON)) {
      continue;
    }
    LONG room = r.right - r.left;
    UINT format = DT_CALCRECT | DT_NOPREFIX;
    if (std::wstring(kind) == L"Button") {
      format |= DT_SINGLELINE;
      // A check box draws its box and a gap before the text.
      if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        // The gap grows with the resolution: 4 pixels at 96 DPI, 6 at 144.
        room -= GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) + MulDiv(4, static_cast<int>(dpi), 96);
      }
    } else {
      // Wrapped text grows downwards within the given width, but a single word wider than that
      // widens the rectangle, so both expectations below matter.
      format |= DT_WORDBREAK;
    }
    RECT need{0, 0, room, 0};
    DrawTextW(dc, text.c_str(), -1, &need, format);
    EXPECT_LE(need.right, room) << "too wide";
    EXPECT_LE(need.bottom, r.bottom - r.top) << "too many lines";
  }
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
}

class ProgramAtDpi : public ::testing::TestWithParam<UINT> {};

TEST_P(ProgramAtDpi, DrawsEveryTextWholeWhereItBelongs) {
  const UINT dpi = GetParam();
  const LogPixels setting(dpi);
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(main)),
            DPI_AWARENESS_PER_MONITOR_AWARE);

  RECT window;
  GetWindowRect(main, &window);
  const RECT work = WorkArea(main);
  // One pixel is allowed because an odd difference in size cannot be split evenly.
  EXPECT_LE(OffCentre(window, work), 1);
  ExpectNothingClipped(main, dpi);
  char name[32];
  std::snprintf(name, sizeof(name), "main-window-%udpi", dpi);
  SaveScreenshot(name, {main});

  // Posted, not sent: a sent message returns only when its handler does, which for a modal box is
  // after the box has closed.
  PostMessageW(main, WM_SYSCOMMAND, 0x0010, 0);
  HWND about = WaitForOwnedDialog(main, 5s);
  ASSERT_NE(about, nullptr);
  RECT box;
  GetWindowRect(about, &box);
  EXPECT_LE(OffCentre(box, window), 1);
  ExpectNothingClipped(about, dpi);
  std::snprintf(name, sizeof(name), "about-box-%udpi", dpi);
  SaveScreenshot(name, {main, about});
  std::printf("%u dpi: work area %s, main window %s, about box %s\n", dpi, Placement(work).c_str(),
              Placement(window).c_str(), Placement(box).c_str());
  Click(about, IDOK);
}

// The progress line of a long drop, and the summary after Esc stopped it,
// drawn whole at each resolution. The files come on the command line.
TEST_P(ProgramAtDpi, ShowsTheProgressOfALongDropAndItsSummaryAfterEsc) {
  const UINT dpi = GetParam();
  const LogPixels setting(dpi);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / (L"olvex-dpi-" + std::to_wstring(GetTickCount64()));
  std::filesystem::create_directories(folder);
  std::vector<std::wstring> files;
  for (int i = 0; i < 600; ++i) {  // as many as one command line holds
    const std::filesystem::path file = folder / (L"f" + std::to_wstring(i) + L".txt");
    std::ofstream(file, std::ios::binary) << "\tline\n\t\tline\n";
    files.push_back(file.wstring());
  }
  {
    OlvexProcess olvex(files);
    HWND main = olvex.MainWindow();
    ASSERT_NE(main, nullptr);
    HWND confirmation = WaitForOwnedDialog(main, 10s);
    ASSERT_NE(confirmation, nullptr);
    Click(confirmation, IDOK);
    HWND progress = nullptr;
    // The line is known by its total, and its handle is kept for the check below. If it never
    // shows, the handle stays null and the assertion reports it.
    WaitUntil([&] {
      for (HWND child = GetWindow(main, GW_CHILD); child != nullptr;
           child = GetWindow(child, GW_HWNDNEXT)) {
        if (WindowText(child).find(L" / 600") != std::wstring::npos) progress = child;
      }
      return progress != nullptr;
    });
    ASSERT_NE(progress, nullptr) << "no progress line";
    ExpectNothingClipped(main, dpi);
    char name[48];
    std::snprintf(name, sizeof(name), "long-drop-progress-%udpi", dpi);
    SaveScreenshot(name, {main});
    PressKey(main, VK_ESCAPE);
    HWND summary = WaitForOwnedDialog(main, 30s);
    ASSERT_NE(summary, nullptr) << "no summary after Esc";
    std::snprintf(name, sizeof(name), "long-drop-summary-after-cancel-%udpi", dpi);
    SaveScreenshot(name, {main, summary});
    int converted = 0;
    for (const std::wstring& file : files) {
      std::ifstream in(std::filesystem::path(file), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      // Tabs are doubled and each LF becomes CR LF, so one tab gives two and two give four.
      // Counting from the disk gives the summary a number to match that does not come from the
      // program.
      if (bytes == "\t\tline\r\n\t\t\t\tline\r\n") ++converted;
    }
    wchar_t expected[128];
    std::swprintf(expected, 128, kSummaryFormat.c_str(), converted);
    EXPECT_EQ(ControlText(summary, kMessageBoxTextId), expected);
    // Also fails when all the files were done before Esc arrived.
    EXPECT_LT(converted, 600) << "Esc stopped nothing";
    Click(summary, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return FindOwnedDialog(main) == nullptr; }));
    EXPECT_FALSE(olvex.HasEnded()) << "Esc stopped the drop, not the program";
  }
  // With an error code, a failed removal neither throws nor fails the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The suffixes, "96Dpi" and "144Dpi", must be unique and hold only characters that GoogleTest
// accepts in test names.
INSTANTIATE_TEST_SUITE_P(Resolutions, ProgramAtDpi, ::testing::Values(96u, 144u),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

}  // namespace
}  // namespace olvex::testing
