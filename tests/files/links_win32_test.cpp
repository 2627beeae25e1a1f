// Links as Wine has them, made from the Unix side: the system reports no
// link attribute for them, so the file code must know them by where their
// handles lead. A dropped link stays a link and its file is converted; a
// NAME.rw that is a link is refused; nothing behind a link is removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/convert_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unix_link.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::IsLinkByWhereItLeads;
using testing::LeadsTo;
using testing::MakeUnixLink;
using testing::ReadBytes;
using testing::TempFolder;

class UnixLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::UnderWine()) GTEST_SKIP() << "Unix links are made only under Wine";
    ASSERT_FALSE(folder_.path().empty());
    fs::create_directory(folder_ / "notes");
  }
  // The links go first: the folder's own clean-up does not get past a
  // link that Wine does not mark as one.
  void TearDown() override {
    for (const fs::path& link : links_) testing::RemoveUnixLink(link);
  }
  fs::path Link(const std::string& target, const std::string& name) {
    const fs::path link = folder_ / name;
    EXPECT_TRUE(MakeUnixLink(target, link)) << name;
    links_.push_back(link);
    return link;
  }

  TempFolder folder_;
  std::vector<fs::path> links_;
};

TEST_F(UnixLinks, ADroppedLinkStaysALinkAndItsFileIsConverted) {
  const fs::path todo = folder_.Write("notes/todo.txt", "\tmy notes\n");
  const fs::path link = Link("notes/todo.txt", "todo-link.txt");
  ASSERT_TRUE(IsLinkByWhereItLeads(link));

  EXPECT_EQ(ConvertFileWithDetail(link, 0).fate, Fate::kConverted);

  EXPECT_TRUE(IsLinkByWhereItLeads(link)) << "the link is still a link";
  EXPECT_EQ(LeadsTo(link), LeadsTo(todo));
  EXPECT_EQ(ReadBytes(todo), "\t\tmy notes\r\n");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"notes", "todo-link.txt"}));
  std::set<std::string> notes;
  for (const auto& entry : fs::directory_iterator(folder_ / "notes")) {
    notes.insert(entry.path().filename().string());
  }
  EXPECT_EQ(notes, std::set<std::string>{"todo.txt"}) << "no backup and no temporary file left";
}

TEST_F(UnixLinks, AFileReachedThroughALinkedFolderIsConvertedInItsFolder) {
  const fs::path todo = folder_.Write("notes/todo.txt", "\tx\n");
  const fs::path linked_folder = Link("notes", "notes-link");
  EXPECT_EQ(ConvertFileWithDetail(linked_folder / "todo.txt", 0).fate, Fate::kConverted);
  EXPECT_EQ(ReadBytes(todo), "\t\tx\r\n");
  EXPECT_TRUE(IsLinkByWhereItLeads(linked_folder));
}

TEST_F(UnixLinks, ANameRwThatIsALinkIsRefusedAndItsFileKept) {
  const fs::path keep = folder_.Write("notes/keep.txt", "never dropped\n");
  const fs::path read_only = folder_.Write("ro.txt", "\tlocked\n");
  const fs::path rw = Link("notes/keep.txt", "ro.txt.rw");

  const FileConversion got = ConvertFileWithDetail(read_only, 1);

  EXPECT_EQ(got.fate, Fate::kRwIsLink);
  EXPECT_EQ(ReadBytes(keep), "never dropped\n");
  EXPECT_EQ(ReadBytes(read_only), "\tlocked\n");
  EXPECT_TRUE(IsLinkByWhereItLeads(rw));
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"notes", "ro.txt", "ro.txt.rw"}));
}

// Wine shows a dangling link nowhere, so it cannot be refused there; what
// counts is that nothing is written where it leads.
TEST_F(UnixLinks, ADanglingNameRwIsNeverWrittenThrough) {
  const fs::path read_only = folder_.Write("ro.txt", "\tlocked\n");
  EXPECT_FALSE(MakeUnixLink("notes/missing.txt", folder_ / "ro.txt.rw")) << "it shows after all";
  links_.push_back(folder_ / "ro.txt.rw");
  ConvertFileWithDetail(read_only, 1);
  EXPECT_FALSE(fs::exists(folder_ / "notes/missing.txt"));
  EXPECT_EQ(ReadBytes(read_only), "\tlocked\n");
}

}  // namespace
}  // namespace olvex
