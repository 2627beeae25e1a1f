// A Disk that does what the system's does and records every path that
// reaches it, so that a test can check their form; its puts in place
// go through a table of Win32 calls that the test may give.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/disk.h"
#include "files/replace_win32.h"

namespace olvex::testing {

class RecordingDiskWin32 final : public Disk {
 public:
  explicit RecordingDiskWin32(ReplaceCalls& calls = SystemReplaceCalls()) : calls_(calls) {}

  // Each path given, in order.
  std::vector<std::wstring> paths;

  bool FlushFile(NativeHandle file) override { return real_.FlushFile(file); }
  bool Rename(const std::filesystem::path& temp, const std::filesystem::path& target) override {
    return Place(temp, target).placed;
  }
  Placement Place(const std::filesystem::path& temp, const std::filesystem::path& target) override {
    paths.push_back(temp.native());
    paths.push_back(target.native());
    return PutInPlace(calls_, temp, target);
  }
  bool FlushFolder(const std::filesystem::path& folder) override {
    paths.push_back(folder.native());
    return real_.FlushFolder(folder);
  }
  bool SharesFlush(NativeHandle file) override { return real_.SharesFlush(file); }
  bool FlushFileSystem(NativeHandle file) override { return real_.FlushFileSystem(file); }
  bool WritesSucceeded(NativeHandle file) override { return real_.WritesSucceeded(file); }
  bool SameFileSystem(NativeHandle a, NativeHandle b) override {
    return real_.SameFileSystem(a, b);
  }

 private:
  ReplaceCalls& calls_;
  SystemDisk real_;
};

}  // namespace olvex::testing
