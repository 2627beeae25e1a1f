// A new NAME.rw on Windows: never more open than the file it was made from,
// following its folder's inheritance where that opens it no further.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "files/convert_file.h"
#include "tests/support/temp_folder.h"

namespace olvex {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The access list of `path` in the system's text form; empty when unknown.
std::wstring AccessListOf(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  LPWSTR text = nullptr;
  std::wstring list;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    list = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return list;
}

bool SetAccessList(const fs::path& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return false;
  }
  const BOOL set = ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor);
  ::LocalFree(descriptor);
  return set != 0;
}

TEST(AccessListWin32, ANameRwTakesTheAccessListOfItsSource) {
  TempFolder folder;
  const fs::path source = folder.Write("private.txt", "\tx\n");
  // Protected, so that nothing the folder grants is added: everyone may
  // read, the owner may do anything.
  constexpr wchar_t kPrivate[] = L"D:P(A;;FA;;;OW)(A;;FR;;;WD)";
  // Wine, for one, makes the list up from the Unix permissions and drops
  // the protection: there is nothing to compare.
  if (!SetAccessList(source, kPrivate) || !AccessListOf(source).starts_with(L"D:P")) {
    GTEST_SKIP() << "this system does not keep the access lists set on its files";
  }
  const std::wstring before = AccessListOf(source);
  ASSERT_TRUE(::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(ConvertFileWithDetail(source, 1), (FileConversion{.fate = Fate::kConvertedToRw}));
  const fs::path rw = folder / "private.txt.rw";
  EXPECT_EQ(AccessListOf(rw), before);
  EXPECT_EQ(::GetFileAttributesW(rw.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A source that grants everyone everything: nothing its folder passes on
// can open a NAME.rw further, so the NAME.rw follows its folder.
TEST(AccessListWin32, ANameRwInheritsFromItsFolderWhenThatOpensItNoFurther) {
  TempFolder folder;
  const fs::path source = folder.Write("open.txt", "\tx\n");
  constexpr wchar_t kOpen[] = L"D:(A;;FA;;;WD)";
  if (!SetAccessList(source, kOpen) ||
      AccessListOf(source).find(L"(A;;FA;;;WD)") == std::wstring::npos ||
      !AccessListOf(folder.path()).starts_with(L"D:")) {
    GTEST_SKIP() << "this system does not keep the access lists set on its files";
  }
  ASSERT_TRUE(::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(ConvertFileWithDetail(source, 1), (FileConversion{.fate = Fate::kConvertedToRw}));
  const std::wstring rw = AccessListOf(folder / "open.txt.rw");
  EXPECT_FALSE(rw.starts_with(L"D:P")) << rw << ": it follows its folder";
  EXPECT_NE(rw.find(L"(A;;FA;;;WD)"), std::wstring::npos) << rw << ": it keeps its source's own";
  ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace olvex
