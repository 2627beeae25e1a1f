#include "cli/entry_report.h"

#include <gtest/gtest.h>

namespace olvex {
namespace {

TEST(EntryReport, TellsEachFate) {
  struct Case {
    EntryFate fate;
    const char* line;
  };
  const Case cases[] = {
      {EntryFate::Converted, "d/a.txt: converted"},
      {EntryFate::ConvertedToRw, "d/a.txt: written to d/a.txt.rw"},
      {EntryFate::Folder, "d/a.txt: skipped (folder)"},
      {EntryFate::DriveRoot, "d/a.txt: skipped (drive root)"},
      {EntryFate::NoStatus, "d/a.txt: skipped (cannot read its status)"},
      {EntryFate::CannotOpen, "d/a.txt: skipped (cannot open)"},
      {EntryFate::NotText, "d/a.txt: skipped (not text)"},
      {EntryFate::NothingToChange, "d/a.txt: skipped (nothing to change)"},
      {EntryFate::CannotWrite, "d/a.txt: skipped (cannot write)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EntryReport("d/a.txt", c.fate), c.line);
}

TEST(EntryReport, KeepsEveryReportOnOneLine) {
  EXPECT_EQ(PrintableName("a\nb\tc\rd"), "a\\nb\\tc\\rd");
  EXPECT_EQ(PrintableName(std::string("\x01\x1f\x7f", 3)), "\\x01\\x1f\\x7f");
  EXPECT_EQ(PrintableName("spaces and \xe6\x97\xa5\xff bytes"),
            "spaces and \xe6\x97\xa5\xff bytes");
  EXPECT_EQ(EntryReport("new\nline", EntryFate::ConvertedToRw),
            "new\\nline: written to new\\nline.rw");
}

}  // namespace
}  // namespace olvex
