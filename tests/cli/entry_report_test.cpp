#include "cli/entry_report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace olvex {
namespace {

TEST(EntryReport, TellsEachFate) {
  struct Case {
    FileConversion outcome;
    const char* line;
    bool told_always;
  };
  const Case cases[] = {
      {{.fate = Fate::kConverted}, "d/a.txt: converted", false},
      {{.fate = Fate::kConvertedToRw}, "d/a.txt: written to d/a.txt.rw", false},
      {{.fate = Fate::kFolder}, "d/a.txt: a folder; -r walks it", true},
      {{.fate = Fate::kDriveRoot}, "d/a.txt: skipped (drive root)", false},
      {{.fate = Fate::kNotText}, "d/a.txt: skipped (not text)", false},
      {{.fate = Fate::kNothingToChange}, "d/a.txt: skipped (nothing to change)", false},
      {{.fate = Fate::kRepeat}, "d/a.txt: skipped (same file as an earlier entry)", false},
      {{.fate = Fate::kMarkedBefore}, "d/a.txt: skipped (converted by olvex before)", false},
      {{.fate = Fate::kNoStatus, .error = ENOENT},
       "d/a.txt: cannot read its status: No such file or directory",
       true},
      {{.fate = Fate::kCannotOpen, .error = EACCES},
       "d/a.txt: cannot open: Permission denied",
       true},
      {{.fate = Fate::kNotRegularFile}, "d/a.txt: not a regular file", true},
      {{.fate = Fate::kCannotWrite, .error = ENOSPC},
       "d/a.txt: cannot write: No space left on device",
       true},
      {{.fate = Fate::kCannotPlace, .error = EBUSY},
       "d/a.txt: cannot put the new file in place: Device or resource busy",
       true},
      {{.fate = Fate::kFolderTakesNoFile, .error = EACCES},
       "d/a.txt: its folder takes no new file: Permission denied",
       true},
      {{.fate = Fate::kChanged}, "d/a.txt: changed while being converted", true},
      {{.fate = Fate::kOwnerNotKept, .error = EPERM},
       "d/a.txt: cannot keep its owner and group (--allow-chown accepts the change): "
       "Operation not permitted",
       true},
      {{.fate = Fate::kRwIsLink}, "d/a.txt: d/a.txt.rw is a link, which is never followed", true},
      {{.fate = Fate::kTargetWriteProtected, .error = EACCES},
       "d/a.txt: d/a.txt.rw is write-protected: Permission denied",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryReport("d/a.txt", c.outcome), c.line);
    EXPECT_EQ(ToldAlways(c.outcome), c.told_always) << c.line;
  }
}

TEST(EntryReport, KeepsEveryReportOnOneLine) {
  EXPECT_EQ(PrintableName("a\nb\tc\rd"), "a\\nb\\tc\\rd");
  EXPECT_EQ(PrintableName(std::string("\x01\x1f\x7f", 3)), "\\x01\\x1f\\x7f");
  EXPECT_EQ(PrintableName("spaces and \xe6\x97\xa5\xff bytes"),
            "spaces and \xe6\x97\xa5\xff bytes");
  EXPECT_EQ(EntryReport("new\nline", {.fate = Fate::kConvertedToRw}),
            "new\\nline: written to new\\nline.rw");
  EXPECT_EQ(OtherLinksReport("a\tb"), "a\\tb: other links keep the old content");
}

// A file left beside the target says whose it is: the user removes ours,
// and keeps another program's save.
TEST(EntryReport, TellsWhoseTheFileLeftIs) {
  EXPECT_EQ(LeftReport({.fate = Fate::kConverted, .left = "d/.a.txt.olvex-x"}),
            "d/.a.txt.olvex-x: a temporary file that could not be removed");
  EXPECT_EQ(
      LeftReport({.fate = Fate::kChanged, .left = "d/.a.txt.olvex-x", .left_save_of = "d/a.txt"}),
      "d/.a.txt.olvex-x: holds another program's save of d/a.txt; kept");
}

}  // namespace
}  // namespace olvex

namespace olvex {
namespace {

// One escape for every name a message or a terminal shows: a backslash is
// doubled, so that "\n" in a report can only be a line end in the name, and
// a C1 control of UTF-8 is spelled out, while other UTF-8 stays.
TEST(EntryReport, EscapesBackslashesAndC1ControlsAndShortensLongNames) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a\\nb", "a\\\\nb"},
      {"csi\xc2\x9b"
       "31m",
       "csi\\xc2\\x9b31m"},
      {"nel\xc2\x85", "nel\\xc2\\x85"},
      {"\xc2\xa0nbsp \xc3\xa9", "\xc2\xa0nbsp \xc3\xa9"},  // U+00A0 and U+00E9 are no controls
      {"sjis\x82\xa0", "sjis\x82\xa0"},
      {"sjis\x82\x9f \x95\\", "sjis\x82\x9f \x95\\\\"},  // a trail byte in 0x80-0x9f; "\\" doubled
      {"raw csi\x9b"
       "31m",
       "raw csi\\x9b31m"},
      {"lone\x85 \x80x \x9f", "lone\\x85 \\x80x \\x9f"},
      {"utf8 \xe2\x80\x9c\xf0\x9f\x98\x80", "utf8 \xe2\x80\x9c\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.name;

  const std::string long_name = std::string(300, 'a') + "\xe6\x97\xa5" + std::string(300, 'z');
  const std::string shown = ShownName(long_name);
  EXPECT_LE(shown.size(), kLongestShownName);
  EXPECT_TRUE(shown.starts_with("aaaa")) << shown;
  EXPECT_TRUE(shown.ends_with("zzzz")) << shown;
  EXPECT_NE(shown.find("..."), std::string::npos);
  EXPECT_EQ(ShownName("short"), "short");
  // A cut never splits an escape or a UTF-8 character.
  const std::string controls(400, '\x01');
  const std::string cut = ShownName(controls);
  EXPECT_EQ(cut.substr(0, cut.find("...")).size() % 4, 0u) << cut;
  // One ASCII byte at each end puts both cuts inside a character.
  std::string japanese = "a";
  for (int i = 0; i < 100; ++i) japanese += "\xe6\x97\xa5";
  japanese += "b";
  const std::string kept = ShownName(japanese);
  const std::size_t dots = kept.find("...");
  ASSERT_NE(dots, std::string::npos);
  EXPECT_EQ((dots - 1) % 3, 0u) << kept;
  EXPECT_EQ((kept.size() - dots - 3 - 1) % 3, 0u) << kept;
}

}  // namespace
}  // namespace olvex
