// Symbolic links made from the Unix side of Wine, which makes none itself
// (its CreateSymbolicLinkW does nothing), and the test of where a name leads,
// since Wine marks no link as a reparse point.
#pragma once

#include <filesystem>
#include <string>

namespace olvex::testing {

// True when the test runs under Wine, where a Unix program can be started.
bool UnderWine();

// Makes `link` a symbolic link to `target` (a path as Unix reads it, such
// as "real/g.txt", relative to the link's folder) with the system's ln;
// true once the link leads somewhere. Wine shows a dangling link nowhere,
// neither by its name nor in its folder's listing.
bool MakeUnixLink(const std::string& target, const std::filesystem::path& link);

// Removes the link itself, with the system's rm (Wine cannot remove a link
// to a folder).
bool RemoveUnixLink(const std::filesystem::path& link);

// The file that `path` leads to, links resolved; empty when none.
std::filesystem::path LeadsTo(const std::filesystem::path& path);

// Whether `path` is a link: its name leads to a file of another name.
bool IsLinkByWhereItLeads(const std::filesystem::path& path);

}  // namespace olvex::testing
