// Which files and folders --include, --exclude and --exclude-dir leave in,
// matched as grep matches its options of those names: a name met inside a
// walked folder by its base name, a name given as an entry by any of its
// trailing parts that starts after a '/'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace olvex {

class NameFilter {
 public:
  NameFilter(std::vector<NameRule> rules, std::vector<std::string> excluded_folders)
      : rules_(std::move(rules)), excluded_folders_(std::move(excluded_folders)) {}

  // `entry`: the name was given as an entry, not met inside a folder.
  bool TakesFile(std::string_view name, bool entry) const;
  bool TakesFolder(std::string_view name, bool entry) const;
  // Whether an --include names the file `name`, met inside a walk: then it
  // is taken even where a walk would leave its kind alone.
  bool Includes(std::string_view name) const;

 private:
  std::vector<NameRule> rules_;
  std::vector<std::string> excluded_folders_;
};

}  // namespace olvex
