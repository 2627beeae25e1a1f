// Putting a finished temporary file in place of its target on Windows, so
// that no failure of ReplaceFileW half-way through loses the only copy of
// either content. The Win32 calls come through a table, so that a test can
// make each of them fail as Windows documents.
#pragma once

#include <filesystem>
#include <string>

#include "files/disk.h"
#include "files/file_identity.h"

namespace olvex {

class ReplaceCalls {
 public:
  virtual ~ReplaceCalls() = default;
  // ReplaceFileW(target, temp, backup), with no flag that lets it drop the
  // target's access list or attributes silently.
  virtual bool Replace(const wchar_t* target, const wchar_t* temp, const wchar_t* backup) = 0;
  virtual bool Move(const wchar_t* from, const wchar_t* to, unsigned long flags) = 0;
  virtual bool Remove(const wchar_t* path) = 0;
  virtual bool Exists(const wchar_t* path) = 0;
  // Which file `path` names, links followed; false when none.
  virtual bool Identity(const wchar_t* path, FileIdentity& identity) = 0;
  // GetLastError() after a call that failed.
  virtual unsigned long LastError() = 0;
  virtual void Wait(unsigned long milliseconds) = 0;
};

// A fresh short name for a file beside a target, "~olvex-XXXXXXXX" and
// `suffix`: short, so that it fits wherever the target's own name fits.
std::wstring ScratchName(const wchar_t* suffix);

// The system's own calls.
ReplaceCalls& SystemReplaceCalls();

// Puts `temp` in place of `target`. A target that exists is replaced by
// ReplaceFileW, which keeps its attributes and security, with a backup name
// beside it, so that wherever the replace stops both contents have names
// that are known: when it stopped with the target's name empty, the new
// content is moved there, else the old one is moved back, else both stay
// (`keep_temp`). The backup is removed only when it is by identity
// `replaced` (when given; else the file found at `target` before the
// replace): anything else that it holds is kept, and `kept_old` names it.
// On a failure the system's error is the thread's last error.
Placement PutInPlace(ReplaceCalls& calls, const std::filesystem::path& temp,
                     const std::filesystem::path& target, const FileIdentity* replaced = nullptr);

}  // namespace olvex
