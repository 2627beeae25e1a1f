// Olvex.exe in its own process: start, window order, keys, ending, and the
// about box through system commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win32/expected_texts.h"
#include "tests/win32/olvex_process.h"
#include "tests/win32/placement.h"
#include "tests/win32/screenshot.h"
#include "tests/win32/window_driver.h"

namespace olvex::testing {
namespace {

// A snapshot of one control, taken so that checks can go by index; the rectangle is in screen
// coordinates.
struct Child {
  int id;
  std::wstring text;
  RECT rect;
};

std::vector<Child> Children(HWND dialog) {
  std::vector<Child> children;
  // Walks the siblings from the top of the window order, so an index in the result is a place in
  // that order, not a position on the screen.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(child, &rect);
    // The cast through short turns an id reported as 65535 into -1, so that it matches kStaticId.
    children.push_back(
        {static_cast<int>(static_cast<short>(GetDlgCtrlID(child))), WindowText(child), rect});
  }
  return children;
}

bool IsChecked(HWND main) {
  return SendMessageW(GetDlgItem(main, kAlwaysOnTopId), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Posts a marker behind what was posted to `main` before and waits until the
// program has handled it, so that earlier posted keys have been handled too.
bool HandledPostedMessages(HWND main) {
  HWND quit = GetDlgItem(main, IDCANCEL);
  // The marker has to be posted: a sent message does not wait behind posted ones. BM_SETSTATE only
  // changes how the button is drawn and does not click it, so the program does not quit.
  PostMessageW(quit, BM_SETSTATE, TRUE, 0);
  const bool seen =
      WaitUntil([&] { return (SendMessageW(quit, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; });
  // Takes the pushed look back whether or not it was seen, so that a later call does not find an
  // old marker.
  PostMessageW(quit, BM_SETSTATE, FALSE, 0);
  return seen;
}

HWND OpenAbout(HWND main, WPARAM command) {
  // Posted, because the box is modal and a sent message could keep the test waiting until the box
  // closes.
  PostMessageW(main, WM_SYSCOMMAND, command, 0);
  return WaitForOwnedDialog(main, 5s);
}

bool Closed(HWND window) {
  // A hidden window counts as closed too, so the check does not depend on when the handle is
  // destroyed.
  return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

// A plain window of the test, for the order of ordinary windows.
class OrdinaryWindow {
 public:
  explicit OrdinaryWindow(HWND over) {
    RECT r;
    GetWindowRect(over, &r);
    // Shifted by 20 pixels but of the same size, so it overlaps the given window and their order
    // matters. It has no owner, which would tie its place in the order to another window.
    hwnd_ = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE | WS_BORDER, r.left + 20,
                            r.top + 20, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            nullptr, nullptr);
  }
  OrdinaryWindow(const OrdinaryWindow&) = delete;
  OrdinaryWindow& operator=(const OrdinaryWindow&) = delete;
  ~OrdinaryWindow() { DestroyWindow(hwnd_); }
  HWND Handle() const { return hwnd_; }
  // HWND_TOP lifts the window only to the top of the ordinary ones; topmost windows stay above it.
  void Raise() const { SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

 private:
  HWND hwnd_;
};

TEST(Program, StartsTopmostWithItsTextsAndTheBoxChecked) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr) << "no window captioned Olvex";

  EXPECT_EQ(WindowText(main), L"Olvex");
  EXPECT_TRUE(IsChecked(main));
  EXPECT_TRUE(IsTopmost(main));

  const std::vector<Child> children = Children(main);
  // Stops the test on a wrong count, because the loop below indexes the five expected entries with
  // the same i.
  ASSERT_EQ(children.size(), 5u);
  const std::pair<int, std::wstring> expected[] = {
      {IDCANCEL, kQuitText},  {kStaticId, kDropHereText}, {kAlwaysOnTopId, kAlwaysOnTopText},
      {kStaticId, kTabsText}, {kStaticId, kReadOnlyText},
  };
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i].id, expected[i].first) << "control " << i;
    EXPECT_EQ(children[i].text, expected[i].second) << "control " << i;
  }
  // From the top: the tab line, the drop line, the write-protection line.
  EXPECT_LT(children[3].rect.top, children[1].rect.top);
  // Indices follow the window order checked above: 1 is the drop line, 4 the write-protection line
  // and 2 the check box, which stands lowest of these.
  EXPECT_LT(children[1].rect.top, children[4].rect.top);
  EXPECT_LT(children[4].rect.top, children[2].rect.top);

  const LONG style = GetWindowLongW(main, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // Masked to the two bits in question, so that other extended styles, such as the topmost one, do
  // not matter.
  EXPECT_EQ(GetWindowLongW(main, GWL_EXSTYLE) & (WS_EX_ACCEPTFILES | WS_EX_APPWINDOW),
            WS_EX_ACCEPTFILES | WS_EX_APPWINDOW);

  const RgbImage shot = SaveScreenshot("main-window", {main});
  // A blank or unpainted window would give only a few colours, so the count shows that something
  // was drawn.
  EXPECT_GT(DistinctColours(shot), 8u) << "the screenshot shows no drawn window";
}

TEST(Program, TheMainWindowStartsInTheMiddleOfTheScreenAndTheAboutBoxOnIt) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);
  RECT window;
  GetWindowRect(main, &window);
  const RECT work = WorkArea(main);
  // One pixel of tolerance covers odd leftovers: half a pixel off on both axes makes dx = dy = 1
  // and (1 + 1 + 1) / 2 = 1.
  EXPECT_LE(OffCentre(window, work), 1)
      << "main window at " << window.left << "," << window.top << " in a work area of "
      << work.right - work.left << "x" << work.bottom - work.top;

  HWND about = OpenAbout(main, 0x0010);
  ASSERT_NE(about, nullptr);
  RECT box;
  GetWindowRect(about, &box);
  EXPECT_LE(OffCentre(box, window), 1) << "about box at " << box.left << "," << box.top
                                       << ", main window at " << window.left << "," << window.top;
  // With both middles aligned, this holds only while the box is clearly lower in height than the
  // main window.
  EXPECT_GT(box.top, window.top) << "the main window's caption stays in sight";
  std::printf("work area %s, main window %s, about box %s\n", Placement(work).c_str(),
              Placement(window).c_str(), Placement(box).c_str());
  Click(about, IDOK);
  EXPECT_TRUE(Closed(about));
}

TEST(Program, UncheckingReleasesTopmostAndCheckingRestoresIt) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);
  OrdinaryWindow other(main);
  // The other window was created later, so only the topmost state can keep the main window above
  // it here.
  ASSERT_TRUE(IsAbove(main, other.Handle())) << "a topmost window stays above";

  Click(main, kAlwaysOnTopId);
  EXPECT_FALSE(IsChecked(main));
  EXPECT_FALSE(IsTopmost(main));
  EXPECT_TRUE(IsAbove(main, other.Handle())) << "in front of the ordinary windows at first";
  // Activation and window order settle asynchronously between processes.
  other.Raise();
  EXPECT_TRUE(WaitUntil([&] { return IsAbove(other.Handle(), main); }, 3s))
      << "an ordinary window may now cover it";

  Click(main, kAlwaysOnTopId);
  EXPECT_TRUE(IsChecked(main));
  EXPECT_TRUE(IsTopmost(main));
  EXPECT_TRUE(IsAbove(main, other.Handle()));
  other.Raise();
  // That nothing happens cannot be waited for as a condition, so the test gives a wrong change of
  // order a fixed time to appear.
  PumpFor(300ms);
  EXPECT_TRUE(IsAbove(main, other.Handle())) << "no ordinary window covers it";
}

TEST(Program, EnterOnTheCheckBoxLeavesTheWindowOpen) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);

  FocusControl(main, kAlwaysOnTopId);
  // Without the focus on the check box, the key would test some other control.
  ASSERT_EQ(FocusedWindow(main), GetDlgItem(main, kAlwaysOnTopId));
  PressKey(main, VK_RETURN);
  // The key is handled asynchronously; checking before the marker comes back could pass simply
  // because the program had not seen the key yet.
  ASSERT_TRUE(HandledPostedMessages(main));
  EXPECT_FALSE(olvex.HasEnded());
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_TRUE(IsChecked(main));
  EXPECT_TRUE(IsTopmost(main));
}

// One way to end the program. The name also becomes part of the test's name, so it has to be
// unique and free of spaces; the plain function pointer takes only lambdas without captures.
struct EndingWay {
  const char* name;
  void (*end)(HWND main);
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const EndingWay& way, std::ostream* out) { *out << way.name; }

class ProgramEnds : public ::testing::TestWithParam<EndingWay> {};

TEST_P(ProgramEnds, WithExitCodeZero) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);

  GetParam().end(main);
  // Starts at 1 so that the final check passes only if a real exit code of zero was stored.
  DWORD code = 1;
  ASSERT_TRUE(olvex.WaitForExit(code, 10s)) << "the program is still running";
  EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramEnds,
    ::testing::Values(EndingWay{"QuitButton", [](HWND main) { Click(main, IDCANCEL); }},
                      EndingWay{"EscapeKey", [](HWND main) { PressKey(main, VK_ESCAPE); }},
                      EndingWay{"CloseBox",
                                [](HWND main) { PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Program, AboutCommandsOpenTheAboutBox) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);

  std::vector<WPARAM> commands;
  // Sixteen commands, 0x0010 to 0x001F; with the one added below, the box is opened seventeen
  // times in the same process.
  for (WPARAM command = 0x0010; command <= 0x001F; ++command) commands.push_back(command);
  // Only the low sixteen bits carry the command, as for the system's own.
  commands.push_back(0x00010010);

  bool first = true;
  for (WPARAM command : commands) {
    HWND about = OpenAbout(main, command);
    ASSERT_NE(about, nullptr) << "command " << std::hex << command;
    EXPECT_EQ(WindowText(about), kAboutCaption);
    EXPECT_FALSE(IsWindowEnabled(main)) << "the about box is modal to the main window";
    if (first) {
      // The contents are checked only on the first opening; the later rounds check that the box
      // opens, is modal and closes. The expected order is icon, name, notice, OK button.
      const std::vector<Child> children = Children(about);
      ASSERT_EQ(children.size(), 4u);
      EXPECT_NE(SendMessageW(GetWindow(about, GW_CHILD), STM_GETICON, 0, 0), 0);
      EXPECT_EQ(children[1].text, kAboutName);
      EXPECT_FALSE(children[2].text.empty()) << "the maker's notice";
      EXPECT_EQ(children[3].id, IDOK);
      EXPECT_EQ(children[3].text, L"OK");
      const RgbImage shot = SaveScreenshot("about-box", {main, about});
      EXPECT_GT(DistinctColours(shot), 8u);
      first = false;
    }
    Click(about, IDOK);
    ASSERT_TRUE(Closed(about));
    // The next round needs the main window enabled again, which may come slightly after the box
    // has disappeared.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
  }
}

TEST(Program, OtherSystemCommandsGetTheDefaultHandling) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);

  // 0x000F and 0x0020 lie just outside the about range. 0x0110 and 0x1010 share the low byte 0x10
  // with it, so a comparison of that byte alone would wrongly open the box.
  for (WPARAM command : {0x0000, 0x000F, 0x0020, 0x0030, 0x0110, 0x1010}) {
    DWORD_PTR ignored = 0;
    // Sending means the command has been handled on return, so the check for a box needs no
    // waiting; the limit of 5000 ms keeps a wrongly opened modal box from blocking the test for
    // good.
    SendMessageTimeoutW(main, WM_SYSCOMMAND, command, 0, SMTO_NORMAL, 5000, &ignored);
    EXPECT_EQ(FindOwnedDialog(main), nullptr) << "command " << std::hex << command;
  }
  SendMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(main)) << "SC_MINIMIZE minimises the window";
  EXPECT_EQ(FindOwnedDialog(main), nullptr);
  SendMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(main)) << "SC_RESTORE restores it";
  EXPECT_FALSE(olvex.HasEnded());
}

// One way to close the about box, with the name used in the test's name as for EndingWay.
struct AboutClosing {
  const char* name;
  void (*close)(HWND about);
};

void PrintTo(const AboutClosing& way, std::ostream* out) { *out << way.name; }

class AboutBoxCloses : public ::testing::TestWithParam<AboutClosing> {};

TEST_P(AboutBoxCloses, AndLeavesTheMainWindowAsItWas) {
  OlvexProcess olvex;
  HWND main = olvex.MainWindow();
  ASSERT_NE(main, nullptr);
  // Unchecks the box first, since the program starts with it checked: a return to the starting
  // state would otherwise go unnoticed.
  Click(main, kAlwaysOnTopId);
  ASSERT_FALSE(IsChecked(main));

  HWND about = OpenAbout(main, 0x0010);
  ASSERT_NE(about, nullptr);
  GetParam().close(about);
  ASSERT_TRUE(Closed(about));
  // Waits for the main window to be usable again before its state is read and the box is opened a
  // second time.
  ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
  EXPECT_FALSE(IsChecked(main));
  EXPECT_FALSE(IsTopmost(main));
  EXPECT_FALSE(olvex.HasEnded());

  HWND again = OpenAbout(main, 0x0010);
  ASSERT_NE(again, nullptr) << "the entry opens a fresh box";
  Click(again, IDOK);
  EXPECT_TRUE(Closed(again));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutBoxCloses,
    ::testing::Values(AboutClosing{"OkButton", [](HWND about) { Click(about, IDOK); }},
                      AboutClosing{"EscapeKey", [](HWND about) { PressKey(about, VK_ESCAPE); }},
                      AboutClosing{
                          "CloseBox",
                          [](HWND about) { PostMessageW(about, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olvex::testing
