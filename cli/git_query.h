// Questions put to git itself about a work tree: which files it ignores and
// which attributes .gitattributes gives them. git answers with the rules
// exactly as git applies them (every .gitignore, .git/info/exclude, the
// user's excludes file, negations, attribute macros such as "binary"),
// which no copy of those rules would keep up with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace olvex {

// Whether `folder` lies in a git work tree: a ".git" beside it or above it.
bool InGitWorkTree(const std::string& folder);

// The files and folders under `folder` that git ignores and does not track,
// relative to `folder`; a folder ends in '/'. Nullopt when git cannot say
// (not installed, or refuses the repository).
std::optional<std::vector<std::string>> IgnoredUnder(const std::string& folder);

// Whether git ignores `folder` itself (ls-files refuses to list inside
// such a folder); nullopt when git cannot say.
std::optional<bool> FolderIgnored(const std::string& folder);

// For each of `paths` (relative to `folder`), whether .gitattributes says
// its line ends are not to be touched: "-text" (also by "binary") or
// "eol=lf". Gives the reason, or "" for a path that may be converted;
// nullopt when git cannot say.
std::optional<std::vector<std::string>> KeptLineEnds(const std::string& folder,
                                                     const std::vector<std::string>& paths);

}  // namespace olvex
