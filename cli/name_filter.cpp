/*
 * Decides by glob whether a file or folder is taken: the last matching rule settles a file, while
 * a single matching glob refuses a folder.
 */
#include "cli/name_filter.h"

#include <fnmatch.h>

#include <algorithm>

namespace olvex {

namespace {

bool Matches(const std::string& glob, std::string_view name, bool entry) {
  const std::string whole(name);
  if (!entry) {
    const std::size_t slash = whole.rfind('/');
    return ::fnmatch(glob.c_str(), whole.c_str() + (slash == std::string::npos ? 0 : slash + 1),
                     0) == 0;
  }
  // The whole name, then each part that starts just after a '/'.
  for (std::size_t from = 0;;) {
    // "a//b" is tried from 0 and 3 but not from 2, and the empty rest after a trailing '/' is not
    // tried.
    if (from < whole.size() && whole[from] != '/' &&
        ::fnmatch(glob.c_str(), whole.c_str() + from, 0) == 0) {
      return true;
    }
    const std::size_t slash = whole.find('/', from);
    if (slash == std::string::npos) return false;
    from = slash + 1;
  }
}

}  // namespace

bool NameFilter::TakesFile(std::string_view name, bool entry) const {
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (Matches(rule->glob, name, entry)) return rule->include;
  }
  // No rule matched, so the first one sets the default: after a leading include "*.c", "x.h" is
  // left out; after a leading exclude it is taken.
  return rules_.empty() || !rules_.front().include;
}

bool NameFilter::Includes(std::string_view name) const {
  return std::any_of(rules_.begin(), rules_.end(), [&](const NameRule& rule) {
    return rule.include && Matches(rule.glob, name, false);
  });
}

bool NameFilter::TakesFolder(std::string_view name, bool entry) const {
  for (const std::string& glob : excluded_folders_) {
    if (Matches(glob, name, entry)) return false;
  }
  return true;
}

}  // namespace olvex
