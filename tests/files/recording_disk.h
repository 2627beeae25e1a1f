// A Disk that does what the system's does, and records each call in order,
// named by the file it concerns, so that a test can check the order of the
// flushes and renames; any call can be made to fail, or to do something
// else first.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/disk.h"

namespace olvex::testing {

class RecordingDisk final : public Disk {
 public:
  // Whether files may share a flush of their file system.
  bool shares = true;
  // Calls that fail, by their event ("flush a.txt", "flushfs", "folder").
  std::vector<std::string> failing;
  // Run before a content flush, with the target's name.
  std::function<void(const std::string&)> before_flush;

  std::vector<std::string> events;

  bool FlushFile(NativeHandle file) override {
    const std::string name = TargetOf(file);
    if (before_flush) before_flush(name);
    return Record("flush " + name) && real_.FlushFile(file);
  }
  bool Rename(const std::filesystem::path& temp, const std::filesystem::path& target) override {
    return Record("rename " + Short(target)) && real_.Rename(temp, target);
  }
  bool FlushFolder(const std::filesystem::path& folder) override {
    return Record("folder " + Short(folder)) && real_.FlushFolder(folder);
  }
  bool SharesFlush(NativeHandle) override { return shares; }
  // The flush itself, without the system disk's judgement of how much else
  // is waiting, which depends on the rest of the machine.
  bool FlushFileSystem(NativeHandle file) override {
    return Record("flushfs") && ::syncfs(file) == 0;
  }
  bool WritesSucceeded(NativeHandle file) override {
    return Record("written " + TargetOf(file)) && real_.WritesSucceeded(file);
  }
  bool SameFileSystem(NativeHandle a, NativeHandle b) override {
    return real_.SameFileSystem(a, b);
  }

  // Names are given relative to this folder.
  std::filesystem::path base;

 private:
  bool Record(std::string event) {
    const bool fails = std::find(failing.begin(), failing.end(), event) != failing.end();
    events.push_back(std::move(event) + (fails ? " (fails)" : ""));
    if (fails) errno = EIO;
    return !fails;
  }
  std::string Short(const std::filesystem::path& path) const {
    const std::string name = path.lexically_relative(base).string();
    return name.empty() || name == "." ? "." : name;
  }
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

  SystemDisk real_;
};

}  // namespace olvex::testing
