// The exit statuses of the olvex command.
#pragma once

namespace olvex {

inline constexpr int kExitDone = 0;
inline constexpr int kExitCancelled = 1;
inline constexpr int kExitWouldChange = 1;  // --check
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;  // an entry, a list or standard output failed

}  // namespace olvex
