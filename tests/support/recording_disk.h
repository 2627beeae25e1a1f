// A Disk that does what the system's does, and records each call in order,
// named by the file it concerns as the call names it, so that a test can
// check the order of the flushes, namings and puts in place; any call can
// be made to fail, or to do
// something else first. Safe to call from several threads (a drop's
// workers); the order of their calls is then theirs. It also keeps every path it is given, so that
// a test can check their form; on Windows its puts in place go through a table of Win32 calls that
// the test may give.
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
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/disk.h"
#ifdef _WIN32
#include "files/replace_win32.h"
#endif
#include "tests/support/temp_folder.h"

namespace olvex::testing {

// The event of putting `name` in place over an existing file. Here the
// systems really differ: POSIX names the unnamed new file and exchanges it
// with its target (the old content is then removed), Windows places it
// (ReplaceFileW with a backup, or a move for a new file) through Place.
inline std::string PlaceEvent(const std::string& name) {
#ifdef _WIN32
  return "place " + name;
#else
  return "exchange " + name;
#endif
}

// The events that a test expects, with each PlaceEvent spelled out as the
// system records it: on POSIX the unnamed new file gets a temporary name,
// is exchanged with its target, and the old content, now under the
// temporary name, is removed.
inline std::vector<std::string> Events(std::initializer_list<std::string> expected) {
  std::vector<std::string> events;
  for (const std::string& event : expected) {
#ifndef _WIN32
    if (event.starts_with("exchange ")) {
      const std::string target = event.substr(9);
      const auto slash = target.rfind('/');
      const std::string temp =
          (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "temp";
      events.insert(events.end(), {"link " + temp, event, "remove " + temp});
      continue;
    }
#endif
    events.push_back(event);
  }
  return events;
}

#ifndef _WIN32
// The descriptors this process has open, the one that counts them among them.
inline std::size_t OpenDescriptors() {
  std::size_t open = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++open;
  }
  return open;
}
#endif

class RecordingDisk final : public Disk {
 public:
#ifdef _WIN32
  explicit RecordingDisk(ReplaceCalls& calls = SystemReplaceCalls()) : calls_(calls) {}
#endif

  // Whether files may share a flush of their file system.
  bool shares = true;
  // How many times that was asked.
  std::size_t shares_asked = 0;
  // Calls that fail, by their event ("flush a.txt", "flushfs", "folder .").
  std::vector<std::string> failing;
  // A call that fails at one of its occurrences alone, by its event and
  // which one (1 for the first since the events were cleared): the calls
  // that name one file twice (the file read and its new file, a look
  // before and after the exchange) fail at each in turn.
  std::optional<std::pair<std::string, std::size_t>> failing_at;
  // Calls that the file system does not offer (EINVAL), by their event.
  std::vector<std::string> unsupported;
  // Calls that fail with an error of their own, by their event: what a
  // file system says of what it does not keep (EOPNOTSUPP, ENOTTY, ENODATA).
  std::vector<std::pair<std::string, int>> failing_with;
  // Run before a content flush, with the target's name.
  std::function<void(const std::string&)> before_flush;
  // Run before each read of a file to convert, with its name, on whichever
  // thread reads it.
  std::function<void(const std::string&)> before_read;
  // Run before an exchange, with the target's name (POSIX).
  std::function<void(const std::string&)> before_exchange;
  // Run before a new file is renamed to a name that must be free, with
  // that name (POSIX).
  std::function<void(const std::string&)> before_rename_new;
  // Run before a folder is opened by its name, with that name (POSIX).
  std::function<void(const std::string&)> before_open_folder;

  // Whether writes are among the events ("write a.txt"): they are many.
  bool record_writes = false;
  bool record_creates = false;  // and creations (POSIX)
  // And the opens and reads of the file to convert ("open a.txt", "read
  // a.txt", POSIX also "look a.txt", "open folder ." and "open folder
  // beneath sub").
  bool record_reads = false;
  // And the looks at a status ("status a.txt" of what a name leads to,
  // "status link a.txt" of the name itself, "status in a.txt" of a name in
  // its folder held, "status open a.txt" of an open file or folder), the
  // questions whether a file may be written ("may write a.txt") and whether
  // its lease still holds ("lease a.txt"), POSIX.
  bool record_status = false;
  // And what a new file is given of the file it replaces besides its
  // bytes, each by the file it acts on (the file read or the new file):
  // the mark ("mark a.txt", "has mark a.txt"), and on POSIX the inode flags
  // ("inode flags", "set inode flags"), the owner ("owner"), the mode
  // ("mode") and the extended attributes ("list attributes a.txt", "get
  // attribute a.txt user.x", "set attribute ...", "remove attribute ...").
  bool record_metadata = false;
  // Where set, a write fails (ENOSPC) once this many bytes went to a file.
  std::optional<std::size_t> room;
  // Where set, a call that opens a descriptor fails (EMFILE) while the
  // process has this many open, as under a limit on open descriptors
  // (POSIX). The process's own limit stays, so that the sanitizers' runtime,
  // which needs descriptors of its own, keeps working.
  std::optional<std::size_t> descriptors;
  // How many calls that rule refused: a test of scarcity checks that it bit.
  std::size_t descriptors_refused = 0;

  std::vector<std::string> events;
  // Each path given, in order, as the system's calls get it.
  std::vector<std::filesystem::path::string_type> paths;

  // Names are given relative to this folder.
  std::filesystem::path base;

  std::ptrdiff_t Read(NativeHandle file, const std::filesystem::path& name, char* buffer,
                      std::size_t size) override {
    if (before_read) before_read(Short(name));
    if (record_reads && !Record("read " + Short(name))) return -1;
    return real_.Read(file, name, buffer, size);
  }
  bool Write(NativeHandle file, const std::filesystem::path& name, const char* data,
             std::size_t size, std::size_t& written) override {
    written = 0;
    if (record_writes && !Record("write " + Short(name))) return false;
    std::size_t allowed = size;
    {
      const std::lock_guard lock(mutex_);
      if (room) {
        allowed = std::min(size, *room);
        *room -= allowed;
      }
    }
    if (!real_.Write(file, name, data, allowed, written)) return false;
    if (allowed < size) {
      errno = ENOSPC;
      return false;
    }
    return true;
  }
  bool FlushFile(NativeHandle file, const std::filesystem::path& name) override {
    const std::string shown = Short(name);
    if (before_flush) before_flush(shown);
    return Record("flush " + shown) && real_.FlushFile(file, name);
  }
  // A mark that fails is told the way the system tells one: EIO.
  int SetConversionMark(NativeHandle file, const std::filesystem::path& name,
                        const char* version) override {
    if (record_metadata && !Record("mark " + Short(Absolute(name)))) return errno;
    return real_.SetConversionMark(file, name, version);
  }
  MarkLook LookForConversionMark(NativeHandle file, const std::filesystem::path& name) override {
    if (record_metadata && !Record("has mark " + Short(Absolute(name))))
      return MarkLook::kUnreadable;
    return real_.LookForConversionMark(file, name);
  }
#ifdef _WIN32
  NativeHandle OpenForReading(const std::filesystem::path& path) override {
    Keep(path.native());
    if (record_reads && !Record("open " + Short(path))) return INVALID_HANDLE_VALUE;
    return real_.OpenForReading(path);
  }
  Placement Place(const std::filesystem::path& temp, const std::filesystem::path& target) override {
    Keep(temp.native());
    Keep(target.native());
    if (!Record("place " + Short(target))) return {};
    return PutInPlace(calls_, temp, target);
  }
  Placement PlaceReplacing(const std::filesystem::path& temp, const std::filesystem::path& target,
                           const FileIdentity& replaced) override {
    Keep(temp.native());
    Keep(target.native());
    if (!Record("place " + Short(target))) return {};
    return PutInPlace(calls_, temp, target, &replaced);
  }
  bool FlushFolder(const std::filesystem::path& folder) override {
    Keep(folder.native());
    return Record("folder " + Short(folder)) && real_.FlushFolder(folder);
  }
#else
  std::ptrdiff_t ReadAt(NativeHandle file, const std::filesystem::path& name, char* buffer,
                        std::size_t size, std::uint64_t offset) override {
    if (before_read) before_read(Short(name));
    if (record_reads && !Record("read " + Short(name))) return -1;
    return real_.ReadAt(file, name, buffer, size, offset);
  }
  NativeHandle Look(const std::filesystem::path& path) override {
    if (OutOfDescriptors()) return -1;
    if (record_reads && !Record("look " + Short(Absolute(path)))) return -1;
    return real_.Look(path);
  }
  NativeHandle OpenFolder(const std::filesystem::path& folder) override {
    if (before_open_folder) before_open_folder(Short(Absolute(folder)));
    if (OutOfDescriptors()) return -1;
    if (record_reads && !Record("open folder " + Short(Absolute(folder)))) return -1;
    return real_.OpenFolder(folder);
  }
  NativeHandle OpenFolderBeneath(NativeHandle root, const std::filesystem::path& relative,
                                 const std::filesystem::path& name) override {
    if (OutOfDescriptors()) return -1;
    if (record_reads && !Record("open folder beneath " + Short(Absolute(name)))) return -1;
    return real_.OpenFolderBeneath(root, relative, name);
  }
  NativeHandle OpenForReading(NativeHandle folder, const std::filesystem::path& name) override {
    if (OutOfDescriptors()) return -1;
    if (record_reads && !Record("open " + Short(Absolute(name)))) return -1;
    return real_.OpenForReading(folder, name);
  }
  NativeHandle OpenForReadingWithStatus(NativeHandle folder, const std::filesystem::path& name,
                                        struct stat& status, NativeHandle* look) override {
    if (look != nullptr) *look = -1;
    if (OutOfDescriptors()) return -1;
    if (record_reads && !Record("open " + Short(Absolute(name)))) return -1;
    return real_.OpenForReadingWithStatus(folder, name, status, look);
  }
  bool StatusOf(NativeHandle file, const std::filesystem::path& name,
                struct stat& status) override {
    if (record_status && !Record("status open " + Short(Absolute(name)))) return false;
    return real_.StatusOf(file, name, status);
  }
  bool StatusAt(const std::filesystem::path& path, struct stat& status) override {
    if (record_status && !Record("status " + Short(Absolute(path)))) return false;
    return real_.StatusAt(path, status);
  }
  bool LinkStatusAt(const std::filesystem::path& path, struct stat& status) override {
    if (record_status && !Record("status link " + Short(Absolute(path)))) return false;
    return real_.LinkStatusAt(path, status);
  }
  bool StatusIn(NativeHandle folder, const std::filesystem::path& name,
                struct stat& status) override {
    if (record_status && !Record("status in " + Short(Absolute(name)))) return false;
    return real_.StatusIn(folder, name, status);
  }
  bool MayWrite(NativeHandle folder, const std::filesystem::path& name) override {
    if (record_status && !Record("may write " + Short(Absolute(name)))) return false;
    return real_.MayWrite(folder, name);
  }
  // Creations are among the events only with record_creates: they come
  // long before the puts in place that most tests look at.
  NativeHandle CreateUnnamed(NativeHandle folder, const std::filesystem::path& target) override {
    if (OutOfDescriptors()) return -1;
    if (record_creates && !Record("create unnamed " + Short(target))) return -1;
    return real_.CreateUnnamed(folder, target);
  }
  NativeHandle CreateNamed(NativeHandle folder, const std::filesystem::path& name) override {
    if (OutOfDescriptors()) return -1;
    Keep(name.native());
    if (record_creates && !Record("create " + Short(name))) return -1;
    return real_.CreateNamed(folder, name);
  }
  // A temporary name is shown as "temp": its letters are random.
  bool Link(NativeHandle file, NativeHandle folder, const std::filesystem::path& name) override {
    Keep(name.native());
    return Record("link " + Short(name)) && real_.Link(file, folder, name);
  }
  bool Exchange(NativeHandle folder, const std::filesystem::path& temp,
                const std::filesystem::path& target) override {
    Keep(temp.native());
    Keep(target.native());
    if (before_exchange) before_exchange(Short(target));
    return Record("exchange " + Short(target)) && real_.Exchange(folder, temp, target);
  }
  bool Rename(NativeHandle folder, const std::filesystem::path& temp,
              const std::filesystem::path& target) override {
    Keep(temp.native());
    Keep(target.native());
    return Record("rename " + Short(target)) && real_.Rename(folder, temp, target);
  }
  bool RenameNew(NativeHandle folder, const std::filesystem::path& temp,
                 const std::filesystem::path& target) override {
    Keep(temp.native());
    Keep(target.native());
    if (before_rename_new) before_rename_new(Short(target));
    return Record("rename new " + Short(target)) && real_.RenameNew(folder, temp, target);
  }
  bool Remove(NativeHandle folder, const std::filesystem::path& name) override {
    Keep(name.native());
    return Record("remove " + Short(name)) && real_.Remove(folder, name);
  }
  bool FlushFolder(NativeHandle folder, const std::filesystem::path& name) override {
    Keep(name.native());
    return Record("folder " + Short(name)) && real_.FlushFolder(folder, name);
  }
  // Among the writes: the close of a complete new file ("close a.txt"),
  // which is closed all the same, as the system's close does, and a
  // write-back started early ("flush range a.txt").
  bool CloseNew(NativeHandle file, const std::filesystem::path& name) override {
    if (record_writes && !Record("close " + Short(name))) {
      const int error = errno;
      real_.CloseNew(file, name);
      errno = error;
      return false;
    }
    return real_.CloseNew(file, name);
  }
  // Among the writes: a write-back started early ("flush range a.txt").
  bool FlushRange(NativeHandle file, const std::filesystem::path& name, std::uint64_t from,
                  std::uint64_t to) override {
    if (record_writes && !Record("flush range " + Short(name))) return false;
    return real_.FlushRange(file, name, from, to);
  }
  // Among the reads: a file read again from its start ("rewind a.txt").
  bool Rewind(NativeHandle file, const std::filesystem::path& name) override {
    if (record_reads && !Record("rewind " + Short(Absolute(name)))) return false;
    return real_.Rewind(file, name);
  }
  // A look that fails finds the lease broken, as the system's answer does.
  bool LeaseHeld(NativeHandle file, const std::filesystem::path& name) override {
    if (record_status && !Record("lease " + Short(Absolute(name)))) return false;
    return real_.LeaseHeld(file, name);
  }
  bool InodeFlags(NativeHandle file, const std::filesystem::path& name, int& flags) override {
    if (record_metadata && !Record("inode flags " + Short(Absolute(name)))) return false;
    return real_.InodeFlags(file, name, flags);
  }
  bool SetInodeFlags(NativeHandle file, const std::filesystem::path& name, int flags) override {
    if (record_metadata && !Record("set inode flags " + Short(Absolute(name)))) return false;
    return real_.SetInodeFlags(file, name, flags);
  }
  bool SetOwner(NativeHandle file, const std::filesystem::path& name, uid_t owner,
                gid_t group) override {
    if (record_metadata && !Record("owner " + Short(Absolute(name)))) return false;
    return real_.SetOwner(file, name, owner, group);
  }
  bool SetMode(NativeHandle file, const std::filesystem::path& name, mode_t mode) override {
    if (record_metadata && !Record("mode " + Short(Absolute(name)))) return false;
    return real_.SetMode(file, name, mode);
  }
  std::ptrdiff_t ListAttributes(NativeHandle file, const std::filesystem::path& name, char* list,
                                std::size_t size) override {
    if (record_metadata && !Record("list attributes " + Short(Absolute(name)))) return -1;
    return real_.ListAttributes(file, name, list, size);
  }
  std::ptrdiff_t GetAttribute(NativeHandle file, const std::filesystem::path& name,
                              const char* attribute, char* value, std::size_t size) override {
    if (record_metadata &&
        !Record("get attribute " + Short(Absolute(name)) + " " + std::string(attribute))) {
      return -1;
    }
    return real_.GetAttribute(file, name, attribute, value, size);
  }
  bool SetAttribute(NativeHandle file, const std::filesystem::path& name, const char* attribute,
                    const char* value, std::size_t size) override {
    if (record_metadata &&
        !Record("set attribute " + Short(Absolute(name)) + " " + std::string(attribute))) {
      return false;
    }
    return real_.SetAttribute(file, name, attribute, value, size);
  }
  bool RemoveAttribute(NativeHandle file, const std::filesystem::path& name,
                       const char* attribute) override {
    if (record_metadata &&
        !Record("remove attribute " + Short(Absolute(name)) + " " + std::string(attribute))) {
      return false;
    }
    return real_.RemoveAttribute(file, name, attribute);
  }
#endif
  bool SharesFlush(NativeHandle) override {
    const std::lock_guard lock(mutex_);
    ++shares_asked;
    return shares;
  }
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
  bool WritesSucceeded(NativeHandle file, const std::filesystem::path& name) override {
    return Record("written " + Short(name)) && real_.WritesSucceeded(file, name);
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
#ifndef _WIN32
  bool OutOfDescriptors() {
    if (!descriptors) return false;
    // The count's own descriptor is among them.
    if (OpenDescriptors() <= *descriptors) return false;
    ++descriptors_refused;
    errno = EMFILE;
    return true;
  }
#endif
  void Keep(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    paths.push_back(path.native());
  }
  bool Record(std::string event) {
    const std::lock_guard lock(mutex_);
    const bool fails = std::find(failing.begin(), failing.end(), event) != failing.end() ||
                       (failing_at && failing_at->first == event &&
                        failing_at->second == 1 + TimesRecorded(event));
    const bool refused =
        std::find(unsupported.begin(), unsupported.end(), event) != unsupported.end();
    const auto own = std::find_if(failing_with.begin(), failing_with.end(),
                                  [&](const auto& rule) { return rule.first == event; });
    if (own != failing_with.end()) {
      events.push_back(std::move(event) + " (fails)");
      errno = own->second;
      return false;
    }
    events.push_back(std::move(event) + (fails ? " (fails)" : refused ? " (unsupported)" : ""));
    if (refused) {
      errno = EINVAL;  // what a file system says of a call it does not offer
      return false;
    }
    if (fails) {
      errno = EIO;
#ifdef _WIN32
      ::SetLastError(ERROR_IO_DEVICE);  // what the Windows code reads, as EIO
#endif
    }
    return !fails;
  }
  // Under the lock: how many times `event` is among the events already.
  std::size_t TimesRecorded(const std::string& event) const {
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(),
        [&](const std::string& past) { return past == event || past.starts_with(event + " ("); }));
  }
  // A name as the user gave it may be relative to the working folder.
  static std::filesystem::path Absolute(const std::filesystem::path& path) {
    return path.empty() ? std::filesystem::current_path() : std::filesystem::absolute(path);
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
    std::string name = path.lexically_relative(base).generic_string();
    if (const auto at = name.find(".olvex-"); at != std::string::npos) {
      const auto slash = name.rfind('/', at);
      name = name.substr(0, slash == std::string::npos ? 0 : slash + 1) + "temp";
    }
    return name.empty() || name == "." ? "." : name;
  }
  SystemDisk real_;
  std::mutex mutex_;  // for events, paths and room
#ifdef _WIN32
  ReplaceCalls& calls_;
#endif
};

}  // namespace olvex::testing
