// Drops onto the running main window: a drop handle as the shell makes it,
// posted as WM_DROPFILES, then the two boxes worked like a user would.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"
// DROPFILES
#include <shlobj.h>

#include "tests/win32/expected_texts.h"
#include "tests/win32/in_process.h"
#include "tests/win32/screenshot.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::wstring Summary(int count, bool read_only) {
  wchar_t text[128];
  std::swprintf(text, 128, kSummaryFormat.c_str(), count);
  return std::wstring(text) + (read_only ? kSummaryReadOnly : L"");
}

// A folder of its own for each test, removed with everything in it.
class DropFolder {
 public:
  DropFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = fs::path(temp) / (L"olvex-drop-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()));
    fs::create_directories(path_);
  }
  DropFolder(const DropFolder&) = delete;
  DropFolder& operator=(const DropFolder&) = delete;
  ~DropFolder() {
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  fs::path File(const std::wstring& name, const std::string& bytes, bool read_only = false) const {
    const fs::path file = path_ / name;
    WriteFile(file, bytes);
    if (read_only) SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    return file;
  }
  fs::path Folder(const std::wstring& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  fs::path path_;
};

// The drop list as the shell hands it over: DROPFILES and wide paths, each
// NUL-terminated, with one more NUL at the end.
HDROP MakeDrop(const std::vector<fs::path>& paths) {
  std::wstring list;
  for (const fs::path& path : paths) list += path.wstring() + L'\0';
  list += L'\0';
  const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

struct Box {
  HWND hwnd = nullptr;
  std::wstring text;
  std::wstring caption;
  HICON icon = nullptr;
};

// The icon that a box's icon control shows, if it has one.
HICON BoxIcon(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t kind[16] = {};
    GetClassNameW(child, kind, 16);
    if (std::wstring(kind) == L"Static" &&
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      return reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    }
  }
  return nullptr;
}

// The application's name: the test program's file name without its extension.
std::wstring ApplicationName() {
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  return fs::path(module).stem().wstring();
}

Box WaitForBox(HWND main) {
  Box box;
  box.hwnd = WaitForOwnedDialog(main);
  if (box.hwnd != nullptr) {
    box.text = ControlText(box.hwnd, kMessageBoxTextId);
    box.caption = WindowText(box.hwnd);
    box.icon = BoxIcon(box.hwnd);
  }
  return box;
}

// Presses `button` and waits until the box is gone and the handler has gone
// on to its next box, or back to the main window's loop.
void Answer(HWND main, const Box& box, int button) {
  Click(box.hwnd, button);
  WaitUntil([&] { return !IsWindow(box.hwnd); });
  Sync(main);
}

TEST(Drop, WritableAndReadOnlyFilesAreConvertedAfterOk) {
  DropFolder folder;
  // Names outside code page 932 reach the conversion only as wide paths.
  const fs::path writable = folder.File(L"平文 ①ü€.txt", "\tline\n\t\tdeeper\n");
  const fs::path read_only = folder.File(L"保護 😀.txt", "\tx\r\n", true);
  const fs::path subfolder = folder.Folder(L"フォルダ");
  fs::path rw = read_only;
  rw += L".rw";
  HDROP drop = MakeDrop({subfolder, writable, read_only});

  RunMainWindow([&](HWND main) {
    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);

    const Box confirmation = WaitForBox(main);
    ASSERT_NE(confirmation.hwnd, nullptr) << "no confirmation box";
    EXPECT_EQ(confirmation.text, std::wstring(kConfirmation) + kConfirmationReadOnly);
    EXPECT_FALSE(IsWindowEnabled(main)) << "the box is modal to the main window";
    EXPECT_EQ(GetWindow(confirmation.hwnd, GW_OWNER), main);
    EXPECT_EQ(confirmation.caption, ApplicationName());
    EXPECT_EQ(confirmation.icon, LoadIconW(nullptr, IDI_EXCLAMATION));
    EXPECT_EQ(ReadFile(writable), "\tline\n\t\tdeeper\n") << "nothing changes before OK";
    SaveScreenshot("confirmation", {main, confirmation.hwnd});
    Answer(main, confirmation, IDOK);

    const Box summary = WaitForBox(main);
    ASSERT_NE(summary.hwnd, nullptr) << "no summary box";
    EXPECT_EQ(summary.text, Summary(2, true));
    EXPECT_EQ(GetWindow(summary.hwnd, GW_OWNER), main);
    EXPECT_EQ(summary.caption, ApplicationName());
    EXPECT_EQ(summary.icon, LoadIconW(nullptr, IDI_EXCLAMATION));
    EXPECT_EQ(ReadFile(writable), "\t\tline\r\n\t\t\t\tdeeper\r\n");
    EXPECT_EQ(ReadFile(read_only), "\tx\r\n") << "a write-protected file keeps its bytes";
    EXPECT_EQ(ReadFile(rw), "\t\tx\r\n");
    SaveScreenshot("summary", {main, summary.hwnd});
    Answer(main, summary, IDOK);

    EXPECT_EQ(FindOwnedDialog(main), nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GlobalSize(drop), 0u) << "the drop handle is released after the batch";
  });
}

TEST(Drop, OneWritableFileGivesTheShortTexts) {
  DropFolder folder;
  const fs::path file = folder.File(L"one.txt", "a\n\tb\n");
  HDROP drop = MakeDrop({file});

  RunMainWindow([&](HWND main) {
    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    const Box confirmation = WaitForBox(main);
    ASSERT_NE(confirmation.hwnd, nullptr);
    EXPECT_EQ(confirmation.text, kConfirmation);
    Answer(main, confirmation, IDOK);

    const Box summary = WaitForBox(main);
    ASSERT_NE(summary.hwnd, nullptr);
    EXPECT_EQ(summary.text, Summary(1, false));
    Answer(main, summary, IDOK);
    EXPECT_EQ(ReadFile(file), "a\r\n\t\tb\r\n");
  });
}

TEST(Drop, CancelChangesNothingAndShowsNoSummary) {
  DropFolder folder;
  const fs::path writable = folder.File(L"keep.txt", "\tkeep\n");
  const fs::path read_only = folder.File(L"locked.txt", "\tlocked\n", true);
  HDROP drop = MakeDrop({writable, read_only});

  RunMainWindow([&](HWND main) {
    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    const Box confirmation = WaitForBox(main);
    ASSERT_NE(confirmation.hwnd, nullptr);
    EXPECT_EQ(confirmation.text, std::wstring(kConfirmation) + kConfirmationReadOnly);
    Answer(main, confirmation, IDCANCEL);

    EXPECT_EQ(FindOwnedDialog(main), nullptr) << "no summary after Cancel";
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(ReadFile(writable), "\tkeep\n");
    EXPECT_EQ(ReadFile(read_only), "\tlocked\n");
    EXPECT_FALSE(fs::exists(fs::path(read_only).concat(L".rw")));
    EXPECT_EQ(GlobalSize(drop), 0u) << "the drop handle is released after Cancel too";
  });
}

TEST(Drop, TheWindowTakesASecondDrop) {
  DropFolder folder;
  const fs::path first = folder.File(L"first.txt", "\t1\n");
  const fs::path second = folder.File(L"second.txt", "\t2\n");

  RunMainWindow([&](HWND main) {
    for (const fs::path& file : {first, second}) {
      PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({file})), 0);
      const Box confirmation = WaitForBox(main);
      ASSERT_NE(confirmation.hwnd, nullptr);
      Answer(main, confirmation, IDOK);
      const Box summary = WaitForBox(main);
      ASSERT_NE(summary.hwnd, nullptr);
      EXPECT_EQ(summary.text, Summary(1, false));
      Answer(main, summary, IDOK);
    }
    EXPECT_EQ(ReadFile(first), "\t\t1\r\n");
    EXPECT_EQ(ReadFile(second), "\t\t2\r\n");
  });
}

}  // namespace
}  // namespace olvex::testing
