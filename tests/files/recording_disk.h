// A Disk that does what the system's does, and records each call in order,
// named by the file it concerns, so that a test can check the order of the
// flushes and of the puts in place; any call can be made to fail, or to do
// something else first. It also keeps every path it is given, so that a
// test can check their form; on Windows its puts in place go through a
// table of Win32 calls that the test may give.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk.h"
#ifdef _WIN32
#include "files/replace_win32.h"
#endif
#include "tests/support/temp_folder.h"

namespace olvex::testing {

// The event of putting `name` in place. Here the systems really differ:
// POSIX renames the temporary file over its target, Windows places it
// (ReplaceFileW with a backup, or a move for a new file) through Place.
inline std::string PlaceEvent(const std::string& name) {
#ifdef _WIN32
  return "place " + name;
#else
  return "rename " + name;
#endif
}

class RecordingDisk final : public Disk {
 public:
#ifdef _WIN32
  explicit RecordingDisk(ReplaceCalls& calls = SystemReplaceCalls()) : calls_(calls) {}
#endif

  // Whether files may share a flush of their file system.
  bool shares = true;
  // Calls that fail, by their event ("flush a.txt", "flushfs", "folder .").
  std::vector<std::string> failing;
  // Run before a content flush, with the target's name.
  std::function<void(const std::string&)> before_flush;

  std::vector<std::string> events;
  // Each path given, in order, as the system's calls get it.
  std::vector<std::filesystem::path::string_type> paths;

  // Names are given relative to this folder.
  std::filesystem::path base;

  // Tells the disk which target the conversion that follows writes. Windows
  // names a temporary file "~olvex-XXXXXXXX.tmp", not after its target: the
  // new ones found beside the last target are taken for that target, and
  // one first met in a call for this one. Elsewhere the name tells.
  void WillWrite(const std::filesystem::path& target) {
#ifdef _WIN32
    if (!writing_.empty()) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(
               std::filesystem::absolute(writing_).parent_path(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (IsScratchName(name)) temps_.try_emplace(name, writing_);
      }
    }
    writing_ = target;
#else
    (void)target;
#endif
  }

  bool FlushFile(NativeHandle file) override {
    const std::string name = TargetOf(file);
    if (before_flush) before_flush(name);
    return Record("flush " + name) && real_.FlushFile(file);
  }
  bool Rename(const std::filesystem::path& temp, const std::filesystem::path& target) override {
#ifdef _WIN32
    return Place(temp, target).placed;  // as the system's disk does
#else
    paths.push_back(temp.native());
    paths.push_back(target.native());
    return Record("rename " + Short(target)) && real_.Rename(temp, target);
#endif
  }
#ifdef _WIN32
  Placement Place(const std::filesystem::path& temp, const std::filesystem::path& target) override {
    paths.push_back(temp.native());
    paths.push_back(target.native());
    if (!Record("place " + Short(target))) return {};
    return PutInPlace(calls_, temp, target);
  }
  Placement PlaceReplacing(const std::filesystem::path& temp, const std::filesystem::path& target,
                           const FileIdentity& replaced) override {
    paths.push_back(temp.native());
    paths.push_back(target.native());
    if (!Record("place " + Short(target))) return {};
    return PutInPlace(calls_, temp, target, &replaced);
  }
#endif
  bool FlushFolder(const std::filesystem::path& folder) override {
    paths.push_back(folder.native());
    return Record("folder " + Short(folder)) && real_.FlushFolder(folder);
  }
  bool SharesFlush(NativeHandle) override { return shares; }
  // The flush itself, without the system disk's judgement of how much else
  // is waiting, which depends on the rest of the machine.
  bool FlushFileSystem(NativeHandle file) override {
    if (!Record("flushfs")) return false;
#ifdef _WIN32
    // Windows lets no ordinary user flush a volume, and its disk never lets
    // files share a flush: here the queue is only made to act as if they
    // could. Nothing is lost by it, since WritesSucceeded flushes each file.
    (void)file;
    return true;
#else
    return ::syncfs(file) == 0;
#endif
  }
  bool WritesSucceeded(NativeHandle file) override {
    return Record("written " + TargetOf(file)) && real_.WritesSucceeded(file);
  }
  bool SameFileSystem(NativeHandle a, NativeHandle b) override {
#ifdef _WIN32
    // The system's disk answers false, as no two files share a flush there.
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return ::GetFileInformationByHandle(a, &ia) && ::GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber;
#else
    return real_.SameFileSystem(a, b);
#endif
  }

 private:
  bool Record(std::string event) {
    const bool fails = std::find(failing.begin(), failing.end(), event) != failing.end();
    events.push_back(std::move(event) + (fails ? " (fails)" : ""));
    if (fails) {
      errno = EIO;
#ifdef _WIN32
      ::SetLastError(ERROR_IO_DEVICE);  // what the Windows code reads, as EIO
#endif
    }
    return !fails;
  }
  std::string Short(std::filesystem::path path) const {
#ifdef _WIN32
    // The Windows code gives extended paths: "\\?\C:\..." or "\\?\UNC\server\...".
    std::wstring native = path.native();
    if (native.starts_with(L"\\\\?\\UNC\\")) {
      native.replace(0, 8, L"\\\\");
    } else if (native.starts_with(L"\\\\?\\")) {
      native.erase(0, 4);
    }
    path = native;
#endif
    const std::string name = path.lexically_relative(base).generic_string();
    return name.empty() || name == "." ? "." : name;
  }
#ifdef _WIN32
  // The target of an open temporary file "~olvex-XXXXXXXX.tmp".
  std::string TargetOf(NativeHandle file) {
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(file, final_path.data(),
                                          static_cast<DWORD>(final_path.size()), 0);
    if (n >= final_path.size()) {
      final_path.resize(n + 1);
      n = ::GetFinalPathNameByHandleW(file, final_path.data(),
                                      static_cast<DWORD>(final_path.size()), 0);
    }
    if (n == 0 || n >= final_path.size()) return "?";
    final_path.resize(n);
    const std::string name = std::filesystem::path(final_path).filename().string();
    auto found = temps_.find(name);
    if (found == temps_.end()) {
      if (writing_.empty()) return "?";
      found = temps_.emplace(name, writing_).first;
    }
    return Short(std::filesystem::absolute(found->second));
  }
#else
  // The target of an open temporary file ".NAME.olvex-XXXXXXXX".
  std::string TargetOf(NativeHandle fd) const {
    std::string link(4096, '\0');
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.data(), link.size());
    if (n <= 0) return "?";
    link.resize(static_cast<std::size_t>(n));
    std::filesystem::path path = link;
    std::string name = path.filename().string();
    if (const auto at = name.rfind(".olvex-"); at != std::string::npos) name.resize(at);
    if (name.starts_with('.')) name.erase(0, 1);
    return Short(path.parent_path() / name);
  }
#endif

  SystemDisk real_;
#ifdef _WIN32
  ReplaceCalls& calls_;
  std::filesystem::path writing_;  // the target of the conversion now under way
  std::map<std::string, std::filesystem::path> temps_;  // temporary file name: its target
#endif
};

}  // namespace olvex::testing
