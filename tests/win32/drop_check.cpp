// The Windows half of the end-to-end drop on Olvex.exe: finds the running
// program's window, reads the texts of the boxes that a drop brings back
// from their controls, compares them with the program's texts, and answers
// them as a user would.
//   olvex_drop_check wait-main
//   olvex_drop_check answer CONVERTED WRITE-PROTECTED(0|1)
// Exit status 0 when every text was as expected.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/win32_api.h"
#include "tests/win32/expected_texts.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {
namespace {

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Line breaks shown as they are stored, so that the log tells them apart.
std::string Shown(const std::wstring& text) {
  std::string out;
  for (const char c : Utf8(text)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

HWND MainWindow() {
  return WaitForTopLevel(
      [](HWND hwnd) {
        return IsDialogClass(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr &&
               WindowText(hwnd) == L"Olvex";
      },
      30s);
}

// The texts of the box's static controls that show text.
std::vector<std::wstring> StaticTexts(HWND box) {
  std::vector<std::wstring> texts;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t kind[16] = {};
    GetClassNameW(child, kind, 16);
    if (std::wstring(kind) != L"Static") continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    const std::wstring text = WindowText(child);
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

bool HasIcon(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0) {
      return true;
    }
  }
  return false;
}

// Reads the next box of `main`, checks it, and presses `button`.
bool Answer(HWND main, const char* role, const std::wstring& expected, int button) {
  HWND box = WaitForOwnedDialog(main, 30s);
  if (box == nullptr) {
    std::printf("%s: no box appeared\n", role);
    return false;
  }
  const std::vector<std::wstring> texts = StaticTexts(box);
  const std::wstring caption = WindowText(box);
  bool good = texts.size() == 1 && texts[0] == expected && caption == L"Olvex" && HasIcon(box);
  std::printf("%s box \"%s\":", role, Utf8(caption).c_str());
  for (const std::wstring& text : texts) std::printf(" \"%s\"", Shown(text).c_str());
  std::printf(" icon %s\n", HasIcon(box) ? "yes" : "no");
  if (!good) std::printf("%s: expected one text \"%s\"\n", role, Shown(expected).c_str());
  Click(box, button);
  good = WaitUntil([&] { return !IsWindow(box); }, 10s) && good;
  return good;
}

int Run(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"wait-main") == 0) {
    HWND main = MainWindow();
    if (main == nullptr) {
      std::printf("no Olvex window\n");
      return 1;
    }
    RECT r;
    GetWindowRect(main, &r);
    std::printf("main window at %ld,%ld, %ldx%ld\n", r.left, r.top, r.right - r.left,
                r.bottom - r.top);
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"answer") == 0) {
    const int converted = std::wcstol(argv[2], nullptr, 10);
    const bool write_protected = std::wcscmp(argv[3], L"1") == 0;
    HWND main = MainWindow();
    if (main == nullptr) return 1;
    std::wstring confirmation = kConfirmation;
    if (write_protected) confirmation += kConfirmationReadOnly;
    wchar_t summary[128];
    std::swprintf(summary, 128, kSummaryFormat.c_str(), converted);
    std::wstring summary_text = summary;
    if (write_protected) summary_text += kSummaryReadOnly;
    bool good = Answer(main, "confirmation", confirmation, IDOK);
    good = Answer(main, "summary", summary_text, IDOK) && good;
    // Done: the program ends by its quit button.
    Click(main, IDCANCEL);
    return good ? 0 : 1;
  }
  std::printf("usage: olvex_drop_check wait-main | answer CONVERTED 0|1\n");
  return 2;
}

}  // namespace
}  // namespace olvex::testing

int wmain(int argc, wchar_t** argv) {
  const int status = olvex::testing::Run(argc, argv);
  std::fflush(stdout);
  return status;
}
