#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#include <string>

#include "files/final_path_win32.h"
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
    // No REPLACEFILE_IGNORE_MERGE_ERRORS: with it, a replace that cannot
    // carry the access list over succeeds without it; without it the replace
    // fails and the file keeps its old bytes and its access list.
    return ::ReplaceFileW(target, temp, backup, 0, nullptr, nullptr) != 0;
  }
  bool Move(const wchar_t* from, const wchar_t* to, unsigned long flags) override {
    return ::MoveFileExW(from, to, flags) != 0;
  }
  bool Remove(const wchar_t* path) override { return ::DeleteFileW(path) != 0; }
  bool Exists(const wchar_t* path) override {
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  }
  bool Identity(const wchar_t* path, FileIdentity& identity) override {
    return IdentityOf(path, identity);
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

Placement Failed(unsigned long error, bool keep_temp, fs::path kept_old = {}) {
  ::SetLastError(error);
  return {.placed = false, .keep_temp = keep_temp, .kept_old = std::move(kept_old)};
}

// Removes the old copy that a replace left at `backup`, but only when it is
// the file that was replaced: a file that took the target's place meanwhile
// holds someone else's bytes, which are never deleted. Returns the name of
// a backup that stays.
fs::path RemoveBackup(ReplaceCalls& calls, const fs::path& backup, const FileIdentity* replaced) {
  if (!calls.Exists(backup.c_str())) return {};
  FileIdentity found;
  if (replaced == nullptr || !calls.Identity(backup.c_str(), found) || found != *replaced) {
    return backup;
  }
  unsigned long ignored = 0;
  if (!Retried(
          calls, [&] { return calls.Remove(backup.c_str()); }, ignored)) {
    return backup;
  }
  return {};
}

// The target's name is empty: the old content is in `backup` (when it is
// there) and the new one in `temp`.
Placement Complete(ReplaceCalls& calls, const fs::path& temp, const fs::path& target,
                   const fs::path& backup, const FileIdentity* replaced) {
  unsigned long error = 0;
  if (Retried(
          calls,
          [&] {
            return calls.Move(temp.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
          },
          error)) {
    return {.placed = true, .kept_old = RemoveBackup(calls, backup, replaced)};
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

Placement PutInPlace(ReplaceCalls& calls, const fs::path& temp, const fs::path& target,
                     const FileIdentity* replaced) {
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

  FileIdentity found_before;
  if (replaced == nullptr && calls.Identity(target.c_str(), found_before)) {
    replaced = &found_before;
  }
  fs::path backup;
  for (int attempt = 0; attempt < 16; ++attempt) {
    backup = target.parent_path() / ScratchName(L".old");
    if (!calls.Exists(backup.c_str())) break;
  }
  unsigned long wait = kFirstWait;
  for (int attempt = 0;; ++attempt) {
    if (calls.Replace(target.c_str(), temp.c_str(), backup.c_str())) {
      return {.placed = true, .kept_old = RemoveBackup(calls, backup, replaced)};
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
      return Complete(calls, temp, target, backup, replaced);
    }
    if (!temp_there) {
      // The new content went in after all.
      return {.placed = true, .kept_old = RemoveBackup(calls, backup, replaced)};
    }
    // Both as they were; a backup copy that the replace made is not needed.
    fs::path kept_old = RemoveBackup(calls, backup, replaced);
    if (!kept_old.empty()) return Failed(error, false, std::move(kept_old));
    if (attempt + 1 == kTries) return Failed(error, false);
    calls.Wait(wait);
    wait *= 2;
  }
}

}  // namespace olvex
