/*
 * Holds IsDriveRoot to a table of names, where length, colon and backslash decide.
 */
#include "batch/drive_root.h"

#include <gtest/gtest.h>

namespace olvex {
namespace {

TEST(DriveRoot, OnlyThreeCharactersWithColonAndBackslash) {
  struct Case {
    const char* name;
    bool root;
  };
  // The first character need not be a letter: "?:\" and "::\" count as roots.
  const Case cases[] = {
      {"C:\\", true}, {"z:\\", true},  {"?:\\", true},    {"C:", false},   {"C:\\x", false},
      {"C:/", false}, {"/", false},    {"CC\\", false},   {"\\:\\", true}, {"", false},
      {"::\\", true}, {"C\\:", false}, {"C:\\\\", false},
  };
  for (const Case& c : cases) {
    // The quotes keep the empty name visible in a failure message.
    EXPECT_EQ(IsDriveRoot(c.name), c.root) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace olvex
