#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#include <string>

#include "files/replace_win32.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// A virus scanner or an indexer that holds a file lets go within a moment:
// each call that fails is tried again, waiting 10, 20, 40 and 80 ms.
constexpr int kTries = 5;
constexpr unsigned long kFirstWait = 10;

class SystemCalls final : public ReplaceCalls {
 public:
  bool Replace(const wchar_t* target, const wchar_t* temp, const wchar_t* backup) override {
    return ::ReplaceFileW(target, temp, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                          nullptr) != 0;
  }
  bool Move(const wchar_t* from, const wchar_t* to, unsigned long flags) override {
    return ::MoveFileExW(from, to, flags) != 0;
  }
  bool Remove(const wchar_t* path) override { return ::DeleteFileW(path) != 0; }
  bool Exists(const wchar_t* path) override {
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  }
  unsigned long LastError() override { return ::GetLastError(); }
  void Wait(unsigned long milliseconds) override { ::Sleep(milliseconds); }
};

// Runs `call` until it succeeds or has failed kTries times; the error of
// the last failure is kept.
template <class Call>
bool Retried(ReplaceCalls& calls, Call call, unsigned long& error) {
  unsigned long wait = kFirstWait;
  for (int attempt = 0;; ++attempt) {
    if (call()) return true;
    error = calls.LastError();
    if (attempt + 1 == kTries) return false;
    calls.Wait(wait);
    wait *= 2;
  }
}

Placement Failed(unsigned long error, bool keep_temp) {
  ::SetLastError(error);
  return {.placed = false, .keep_temp = keep_temp};
}

void RemoveBackup(ReplaceCalls& calls, const fs::path& backup) {
  unsigned long ignored = 0;
  if (calls.Exists(backup.c_str())) {
    Retried(
        calls, [&] { return calls.Remove(backup.c_str()); }, ignored);
  }
}

// The target's name is empty: the old content is in `backup` (when it is
// there) and the new one in `temp`.
Placement Complete(ReplaceCalls& calls, const fs::path& temp, const fs::path& target,
                   const fs::path& backup) {
  unsigned long error = 0;
  if (Retried(
          calls,
          [&] {
            return calls.Move(temp.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
          },
          error)) {
    RemoveBackup(calls, backup);
    return {.placed = true};
  }
  unsigned long ignored = 0;
  if (calls.Exists(backup.c_str()) &&
      Retried(
          calls, [&] { return calls.Move(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH); },
          ignored)) {
    return Failed(error, false);  // the target has its old content back
  }
  return Failed(error, true);
}

}  // namespace

std::wstring ScratchName(const wchar_t* suffix) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  std::wstring name = L"~olvex-";
  for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
  return name + suffix;
}

ReplaceCalls& SystemReplaceCalls() {
  static SystemCalls calls;
  return calls;
}

Placement PutInPlace(ReplaceCalls& calls, const fs::path& temp, const fs::path& target) {
  unsigned long error = 0;
  if (!calls.Exists(target.c_str())) {
    // Nothing to replace: a new NAME.rw. A file that appeared meanwhile is
    // not overwritten.
    if (Retried(
            calls, [&] { return calls.Move(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH); },
            error)) {
      return {.placed = true};
    }
    return Failed(error, false);
  }

  fs::path backup;
  for (int attempt = 0; attempt < 16; ++attempt) {
    backup = target.parent_path() / ScratchName(L".old");
    if (!calls.Exists(backup.c_str())) break;
  }
  unsigned long wait = kFirstWait;
  for (int attempt = 0;; ++attempt) {
    if (calls.Replace(target.c_str(), temp.c_str(), backup.c_str())) {
      RemoveBackup(calls, backup);
      return {.placed = true};
    }
    error = calls.LastError();
    // Where each file is, whatever the error says: ERROR_UNABLE_TO_MOVE_-
    // REPLACEMENT_2 leaves the old content under the backup name and the
    // target's name empty; ERROR_UNABLE_TO_MOVE_REPLACEMENT (with a backup
    // name) and ERROR_UNABLE_TO_REMOVE_REPLACED leave both files as they were.
    const bool target_there = calls.Exists(target.c_str());
    const bool temp_there = calls.Exists(temp.c_str());
    if (!target_there) {
      if (!temp_there) return Failed(error, false);  // both gone: nothing left to save
      return Complete(calls, temp, target, backup);
    }
    if (!temp_there) {
      RemoveBackup(calls, backup);  // the new content went in after all
      return {.placed = true};
    }
    // Both as they were; a backup copy that the replace made is not needed.
    RemoveBackup(calls, backup);
    if (attempt + 1 == kTries) return Failed(error, false);
    calls.Wait(wait);
    wait *= 2;
  }
}

}  // namespace olvex
