// The message tables of the Windows layer, and the centring of the icon of
// the minimised window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/message_map.h"
#include "shell/icon_placement.h"

namespace olvex::testing {
namespace {

using win32::MessageEntry;
using win32::MessageMap;

// Keeps its table in a named static function so that Derived can chain to it; calls records which
// handlers ran, in order.
class Base : public win32::CommandTarget {
 public:
  const MessageMap& GetMessageMap() const override { return BaseMap(); }
  static const MessageMap& BaseMap() {
    static constexpr MessageEntry entries[] = {
        win32::entry::Paint<&Base::OnBasePaint>(),
        win32::entry::Clicked<7, &Base::OnBaseClick>(),
    };
    // Static because it is returned by reference; it is built once and shared by the objects of
    // the class.
    static const MessageMap map{&CommandTarget::BaseMessageMap(), entries};
    return map;
  }
  void OnBasePaint() { calls.push_back("base paint"); }
  void OnBaseClick() { calls.push_back("base click 7"); }
  std::vector<std::string> calls;
};

class Derived : public Base {
 public:
  const MessageMap& GetMessageMap() const override {
    static constexpr MessageEntry entries[] = {
        win32::entry::SysCommand<&Derived::OnSysCommand>(),
        win32::entry::Paint<&Derived::OnPaint>(),
        win32::entry::QueryDragIcon<&Derived::OnQueryDragIcon>(),
        win32::entry::Clicked<5, &Derived::OnClickFive>(),
    };
    // Base's map as parent is what lets a Derived object answer the click on 7, which its own
    // entries lack.
    static const MessageMap map{&Base::BaseMap(), entries};
    return map;
  }
  void OnSysCommand(UINT command, LPARAM lParam) {
    calls.push_back("syscommand " + std::to_string(command) + " " + std::to_string(lParam));
  }
  void OnPaint() { calls.push_back("derived paint"); }
  // An arbitrary value, not a real cursor, that the test can recognise in the result.
  HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(0x1234); }
  void OnClickFive() { calls.push_back("derived click 5"); }
};

TEST(MessageTable, TheClassTableIsSearchedBeforeItsBaseTable) {
  // WM_PAINT stands in both tables and must run only Derived's handler; the click on 7 stands only
  // in Base's and is reached through the chain.
  Derived target;
  LRESULT result = -1;
  EXPECT_TRUE(target.RunHandler(WM_PAINT, 0, 0, result));
  EXPECT_TRUE(target.RunHandler(WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), 0, result));
  EXPECT_EQ(target.calls, (std::vector<std::string>{"derived paint", "base click 7"}));

  Base base;
  EXPECT_TRUE(base.RunHandler(WM_PAINT, 0, 0, result));
  EXPECT_EQ(base.calls, std::vector<std::string>{"base paint"});
}

TEST(MessageTable, CommandsMatchOnIdAndNotificationCode) {
  Derived target;
  LRESULT result = 0;
  EXPECT_TRUE(target.RunHandler(WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), 0, result));
  // Right id with another notification code; the next line has the right code with an unlisted id,
  // so each half of the match is checked by itself.
  EXPECT_FALSE(target.RunHandler(WM_COMMAND, MAKEWPARAM(5, BN_SETFOCUS), 0, result));
  EXPECT_FALSE(target.RunHandler(WM_COMMAND, MAKEWPARAM(6, BN_CLICKED), 0, result));
  EXPECT_FALSE(target.RunHandler(WM_DROPFILES, 0, 0, result)) << "no table has it";
  EXPECT_EQ(target.calls, std::vector<std::string>{"derived click 5"});
}

TEST(MessageTable, HandlersGetTheMessageParametersAndGiveTheResult) {
  Derived target;
  LRESULT result = 0;
  // 0xF060 is 61536 in decimal, which is how std::to_string writes it into the recorded call.
  EXPECT_TRUE(target.RunHandler(WM_SYSCOMMAND, 0xF060, 42, result));
  EXPECT_EQ(target.calls, std::vector<std::string>{"syscommand 61536 42"});
  EXPECT_TRUE(target.RunHandler(WM_QUERYDRAGICON, 0, 0, result));
  EXPECT_EQ(result, 0x1234);
}

TEST(IconPlacement, CentresWithHalfPixelsUpAndTruncatesTowardZero) {
  struct Case {
    int client, icon, origin;
  };
  // The expected origins equal (client - icon + 1) / 2 in integer division: 36 and 32 give 5 / 2 =
  // 2, while 28 and 32 give -3 / 2 = -1, where rounding down would give -2.
  for (const Case& c : {Case{36, 32, 2}, Case{31, 32, 0}, Case{28, 32, -1}, Case{32, 32, 0},
                        Case{33, 32, 1}, Case{100, 48, 26}, Case{0, 32, -15}}) {
    EXPECT_EQ(CentredIconOrigin(c.client, c.icon), c.origin)
        << "client " << c.client << ", icon " << c.icon;
  }
}

}  // namespace
}  // namespace olvex::testing
