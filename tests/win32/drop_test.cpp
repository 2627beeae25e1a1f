// Drops onto the running main window: a drop handle as the shell makes it,
// posted as WM_DROPFILES, then the two boxes worked like a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_api.h"

#include "shell/command_line_drop.h"
#include "tests/support/unix_link.h"
#include "tests/win32/expected_texts.h"
#include "tests/win32/in_process.h"
#include "tests/win32/olvex_process.h"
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

// The drop list as the shell hands it over, made as the program makes one
// of the files on its command line.
HDROP MakeDrop(const std::vector<fs::path>& paths) {
  std::vector<std::wstring> names;
  for (const fs::path& path : paths) names.push_back(path.wstring());
  return olvex::MakeDrop(names);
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

Box WaitForBox(HWND main, std::chrono::milliseconds timeout = 10s) {
  Box box;
  box.hwnd = WaitForOwnedDialog(main, timeout);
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

// The drop that deleted files behind links under Wine: a link to a file and
// a write-protected file whose NAME.rw is a link, made on the Unix side.
TEST(Drop, LinksMadeOnTheUnixSideKeepTheFilesBehindThem) {
  if (!UnderWine()) GTEST_SKIP() << "Unix links are made only under Wine";
  DropFolder folder;
  const fs::path notes = folder.Folder(L"notes");
  const fs::path todo = folder.File(L"notes/todo.txt", "\tmy notes\n");
  const fs::path keep = folder.File(L"notes/keep.txt", "never dropped\n");
  const fs::path read_only = folder.File(L"ro.txt", "\tlocked\n", true);
  const fs::path link = notes.parent_path() / L"todo-link.txt";
  const fs::path rw = notes.parent_path() / L"ro.txt.rw";
  ASSERT_TRUE(MakeUnixLink("notes/todo.txt", link));
  ASSERT_TRUE(MakeUnixLink("notes/keep.txt", rw));

  RunMainWindow([&](HWND main) {
    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({link, read_only})), 0);
    const Box confirmation = WaitForBox(main);
    ASSERT_NE(confirmation.hwnd, nullptr);
    Answer(main, confirmation, IDOK);
    const Box summary = WaitForBox(main);
    ASSERT_NE(summary.hwnd, nullptr);
    EXPECT_EQ(summary.text, Summary(1, false)) << "the link's file; not the NAME.rw link";
    Answer(main, summary, IDOK);
  });
  EXPECT_TRUE(IsLinkByWhereItLeads(link)) << "the dropped link is still a link";
  EXPECT_TRUE(IsLinkByWhereItLeads(rw)) << "the NAME.rw link is still a link";
  EXPECT_EQ(ReadFile(todo), "\t\tmy notes\r\n");
  EXPECT_EQ(ReadFile(keep), "never dropped\n");
  EXPECT_EQ(ReadFile(read_only), "\tlocked\n");
  std::vector<std::wstring> left;
  for (const auto& entry : fs::directory_iterator(notes)) {
    left.push_back(entry.path().filename().wstring());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::wstring>{L"keep.txt", L"todo.txt"}));
  // Before the folder goes: its clean-up does not get past a link that
  // Wine does not mark as one.
  RemoveUnixLink(link);
  RemoveUnixLink(rw);
}

// Wine delivers a drop to the window while its box has it disabled: the
// second drop is let go, and the file is converted once, not twice.
TEST(Drop, ASecondDropWhileTheConfirmationIsOpenIsNotTaken) {
  DropFolder folder;
  const fs::path file = folder.File(L"same.txt", "\tsame\n");
  HDROP second = MakeDrop({file});

  RunMainWindow([&](HWND main) {
    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({file})), 0);
    const Box confirmation = WaitForBox(main);
    ASSERT_NE(confirmation.hwnd, nullptr);
    EXPECT_FALSE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)
        << "no drop is taken while one is under way";
    SendMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(second), 0);
    EXPECT_EQ(GlobalSize(second), 0u) << "the second drop is let go at once";
    EXPECT_EQ(WaitForBox(main).hwnd, confirmation.hwnd) << "no second confirmation";
    Answer(main, confirmation, IDOK);

    const Box summary = WaitForBox(main);
    ASSERT_NE(summary.hwnd, nullptr);
    EXPECT_EQ(summary.text, Summary(1, false));
    Answer(main, summary, IDOK);
    PumpFor(300ms);
    EXPECT_EQ(FindOwnedDialog(main), nullptr) << "no box of a second batch";
    EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) << "drops are taken again";
  });
  EXPECT_EQ(ReadFile(file), "\t\tsame\r\n") << "converted once";
}

// The progress line of the main window, while it shows.
std::wstring ProgressText(HWND main) {
  for (HWND child = GetWindow(main, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const std::wstring text = WindowText(child);
    if (text.find(L" / ") != std::wstring::npos) return text;
  }
  return {};
}

std::string LongText(int i) {
  std::string text;
  const int lines = 40 + (i * 37) % 200;  // 1 to 8 KiB
  for (int line = 0; line < lines; ++line) text += "\tline " + std::to_string(line) + "\n";
  return text;
}

std::string ConvertedLongText(int i) {
  std::string text;
  const int lines = 40 + (i * 37) % 200;
  for (int line = 0; line < lines; ++line) text += "\t\tline " + std::to_string(line) + "\r\n";
  return text;
}

bool IsScratch(const fs::path& path) {
  const std::wstring name = path.filename().wstring();
  return name.starts_with(L"~olvex-");
}

// A drop of 2,000 files: the window answers all along, shows how far it is,
// and Esc stops it after the file under way; every file holds its old bytes
// or its converted ones, and no temporary file is left.
TEST(Drop, ALongDropKeepsAnsweringAndEscStopsIt) {
  DropFolder folder;
  constexpr int kFiles = 2000;
  std::vector<fs::path> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(folder.File(L"f" + std::to_wstring(i) + L".txt", LongText(i)));
  }
  const fs::path scratch_folder = files[0].parent_path();

  RunMainWindow([&](HWND main) {
    PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(files)), 0);
    const Box confirmation = WaitForBox(main);
    ASSERT_NE(confirmation.hwnd, nullptr);
    Answer(main, confirmation, IDOK);

    std::vector<long long> answers_ms;
    std::wstring progress;
    // A temporary file lives a few milliseconds: looked for without a pause,
    // until one is caught while it is written. (It shows its final
    // attributes from just before it is put in place, which under Wine
    // takes as long as the writing.)
    std::atomic<DWORD> temp_attributes{0};
    std::atomic<bool> looking{true};
    std::thread look_for_temp([&] {
      while (looking && (temp_attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
        WIN32_FIND_DATAW found;
        // "*.tmp": Wine takes a pattern with "~" for a short name.
        HANDLE search = FindFirstFileW((scratch_folder / L"*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
          if (IsScratch(found.cFileName)) temp_attributes |= found.dwFileAttributes;
        } while (FindNextFileW(search, &found));
        FindClose(search);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 4s) {
      const auto before = std::chrono::steady_clock::now();
      DWORD_PTR ignored = 0;
      const bool answered =
          SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored) != 0;
      answers_ms.push_back(answered ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - before)
                                          .count()
                                    : -1);
      if (progress.empty()) progress = ProgressText(main);
      std::this_thread::sleep_for(50ms);
    }
    looking = false;
    look_for_temp.join();
    ASSERT_EQ(FindOwnedDialog(main), nullptr) << "the drop ended within 4 s: too short a test";
    SaveScreenshot("long-drop-progress", {main});
    PressKey(main, VK_ESCAPE);

    const Box summary = WaitForBox(main, 60s);
    ASSERT_NE(summary.hwnd, nullptr) << "no summary after Esc";
    SaveScreenshot("long-drop-summary-after-cancel", {main, summary.hwnd});
    int converted = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = ReadFile(files[static_cast<std::size_t>(i)]);
      if (bytes == ConvertedLongText(i)) {
        ++converted;
      } else {
        EXPECT_EQ(bytes, LongText(i)) << "neither old nor converted: " << i;
      }
    }
    EXPECT_EQ(summary.text, Summary(converted, false));
    EXPECT_GT(converted, 0);
    EXPECT_LT(converted, kFiles) << "Esc stopped nothing";
    Answer(main, summary, IDOK);
    EXPECT_TRUE(IsWindow(main)) << "Esc stopped the drop, not the program";

    long long slowest = 0;
    for (long long ms : answers_ms) {
      EXPECT_GE(ms, 0) << "WM_NULL went unanswered for a second";
      slowest = std::max(slowest, ms);
    }
    std::printf(
        "WM_NULL answered %zu times while converting, slowest %lld ms; progress %ls; "
        "%d of %d converted before Esc\n",
        answers_ms.size(), slowest, progress.c_str(), converted, kFiles);
    EXPECT_NE(progress.find(L" / 2000"), std::wstring::npos) << "no progress line";
    // Wine keeps the hidden attribute but drops the temporary one.
    EXPECT_NE(temp_attributes.load() & FILE_ATTRIBUTE_HIDDEN, 0u)
        << "a temporary file is hidden while it exists: " << temp_attributes.load();
  });
  for (const auto& entry : fs::directory_iterator(scratch_folder)) {
    EXPECT_FALSE(IsScratch(entry.path())) << entry.path();
  }
}

// Files handed to Olvex.exe on its command line (its icon, a shortcut, Send
// To) are a drop once the window shows: the same boxes, the same files.
TEST(Drop, FilesOnTheCommandLineAreADrop) {
  DropFolder folder;
  const fs::path writable = folder.File(L"a.txt", "\ta\n");
  const fs::path spaced = folder.File(L"b c.txt", "\tb c\n");
  const fs::path read_only = folder.File(L"locked.txt", "\tlocked\n", true);
  OlvexProcess olvex({writable.wstring(), spaced.wstring(), read_only.wstring()});
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);

  const Box confirmation = WaitForBox(main);
  ASSERT_NE(confirmation.hwnd, nullptr) << "no confirmation for the files on the command line";
  EXPECT_EQ(confirmation.text, std::wstring(kConfirmation) + kConfirmationReadOnly);
  Click(confirmation.hwnd, IDOK);
  const Box summary = WaitForBox(main);
  ASSERT_NE(summary.hwnd, nullptr);
  EXPECT_EQ(summary.text, Summary(3, true));
  Click(summary.hwnd, IDOK);
  EXPECT_TRUE(WaitUntil([&] { return FindOwnedDialog(main) == nullptr; }));
  EXPECT_EQ(ReadFile(writable), "\t\ta\r\n");
  EXPECT_EQ(ReadFile(spaced), "\t\tb c\r\n");
  EXPECT_EQ(ReadFile(read_only), "\tlocked\n");
  EXPECT_EQ(ReadFile(fs::path(read_only).concat(L".rw")), "\t\tlocked\r\n");
}

}  // namespace
}  // namespace olvex::testing
