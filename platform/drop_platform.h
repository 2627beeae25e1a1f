// What one drop needs of the window system and the file system. Each backend
// (POSIX file status, terminal boxes, Win32) implements its own share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace olvex {

// Attribute bits of a file status; the other bits play no part here.
inline constexpr unsigned kAttributeReadOnly = 0x01;
inline constexpr unsigned kAttributeDirectory = 0x10;

// The folder that a walk found an entry beneath, which the entry must not
// leave, and which folder the walk listed under that name: its device and
// inode, so that another folder or a link put under the name since is not
// taken for it. Zero where that is not known.
struct WalkedFolder {
  std::filesystem::path path;  // empty for an entry that the user named
  std::uint64_t volume = 0;
  std::uint64_t inode = 0;
  // When it was made, in nanoseconds, where the file system tells: a
  // folder made since, once that one was removed, can take its device and
  // inode. Zero where not known.
  std::int64_t born_ns = 0;
};

struct FileStatus {
  unsigned attributes = 0;
  int error = 0;  // why the status could not be read, where the system tells
  // Which file the name led to, links followed, and what it looked like,
  // from the same look as the attributes, where the backend tells it: equal
  // to another look only while nobody touched the file.
  struct Stamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t links = 1;
  };
  bool stamped = false;
  Stamp stamp{};
  // Read ahead without a look at the name (QueryStatusAhead): the open of
  // the file is to tell a folder or a FIFO from a file, and whether this
  // user may replace it.
  bool told_by_open = false;
};

class DropPlatform {
 public:
  virtual ~DropPlatform() = default;

  // The dropped entries, in drop order.
  virtual std::size_t DropCount() = 0;
  virtual std::filesystem::path DropEntry(std::size_t index) = 0;
  // The folder that a walk found the entry beneath, as it was listed; an
  // empty one for an entry that the user named.
  virtual WalkedFolder DropEntryBeneath(std::size_t /*index*/) { return {}; }

  // False when the status of `path` cannot be read.
  virtual bool QueryStatus(const std::filesystem::path& path, FileStatus& status) = 0;
  // The status of entry `index`, named `path`, read on a worker ahead of
  // its turn, which reads it again: safe to call from several threads at
  // once. False where the backend cannot tell; the entry then waits for its
  // turn. A backend whose file's open tells as much says told_by_open.
  virtual bool QueryStatusAhead(std::size_t /*index*/, const std::filesystem::path& /*path*/,
                                FileStatus& /*status*/) {
    return false;
  }

  // Message boxes; `text` is UTF-8 with CR LF line breaks.
  virtual bool AskOkCancel(const std::string& text) = 0;  // true for OK
  // Whether AskOkCancel shows its text: false where the user answered
  // beforehand (the command's --yes), so that what only the text needs is
  // not looked up.
  virtual bool ShowsConfirmation() { return true; }
  virtual void ShowOk(const std::string& text) = 0;

  // Passes the current message on to the window's default handling.
  virtual void DefaultHandling() = 0;

  // Asked between entries and between the pieces of a large file: true once
  // the user asked the run to stop (an interrupt on a terminal).
  virtual bool StopRequested() { return false; }
};

}  // namespace olvex
