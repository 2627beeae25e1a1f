// The main window's system menu and the application's start, in-process.
#include <gtest/gtest.h>

#include <string>

#include "shell/olvex_app.h"
#include "tests/win32/expected_texts.h"
#include "tests/win32/in_process.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {
namespace {

struct MenuItem {
  UINT type = 0;
  UINT id = 0;
  std::wstring text;
};

// Reads an entry by position, because separators have no useful id to look them up by. Text beyond
// 127 characters would be cut off by the buffer.
MenuItem ItemAt(HMENU menu, int position) {
  wchar_t text[128] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 128;
  GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
  return {info.fType, info.wID, text};
}

TEST(SystemMenu, EndsWithASeparatorAndTheAboutEntry) {
  RunMainWindow([](HWND main) {
    // FALSE returns the window's own copy of the menu with its added entries; TRUE would reset it
    // to the default.
    HMENU menu = GetSystemMenu(main, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GT(count, 2) << "the platform's own entries come first";

    const MenuItem separator = ItemAt(menu, count - 2);
    EXPECT_TRUE(separator.type & MFT_SEPARATOR);
    const MenuItem about = ItemAt(menu, count - 1);
    EXPECT_FALSE(about.type & MFT_SEPARATOR);
    // Windows uses the low four bits of a system command id internally, so an id must survive
    // masking with 0xFFF0, as 0x0010 does.
    EXPECT_EQ(about.id, 0x0010u);
    EXPECT_EQ(about.text, kAboutEntry);

    for (int i = 0; i < count - 2; ++i) {
      EXPECT_NE(ItemAt(menu, i).id, 0x0010u) << "the entry is added once";
    }
  });
}

TEST(MainWindow, CarriesTheProgramIcon) {
  // LoadIconW returns a shared handle, so loading the same icon from the same module again gives
  // the same value and handles can be compared.
  const auto icon =
      reinterpret_cast<LRESULT>(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128)));
  ASSERT_NE(icon, 0);
  RunMainWindow([&](HWND main) {
    EXPECT_EQ(SendMessageW(main, WM_GETICON, ICON_BIG, 0), icon);
    EXPECT_EQ(SendMessageW(main, WM_GETICON, ICON_SMALL, 0), icon);
    EXPECT_EQ(SendMessageW(main, WM_QUERYDRAGICON, 0, 0), icon) << "the drag image";
  });
}

TEST(Application, InitInstanceRunsTheMainWindowAndReturnsFalse) {
  // Starts as TRUE so that the check for FALSE below cannot pass without InitInstance having
  // returned.
  BOOL result = TRUE;
  HWND main_window_during_run = nullptr;
  RunWithDriver([&] { result = theApp.InitInstance(); },
                [&](HWND main) {
                  win32::Window* window = theApp.MainWindow();
                  main_window_during_run = window != nullptr ? window->GetSafeHwnd() : nullptr;
                  EXPECT_EQ(main_window_during_run, main);
                  // Closes the main window, without which InitInstance would not return and the
                  // checks below would not be reached.
                  Click(main, IDCANCEL);
                });
  EXPECT_EQ(result, FALSE) << "the program ends instead of entering a message loop";
  EXPECT_NE(main_window_during_run, nullptr);
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_EQ(theApp.RegistryKey(),
            L"アプリケーション ウィザードで生成されたローカル アプリケーション");
}

}  // namespace
}  // namespace olvex::testing
