// A dropped file opened for reading: links are followed by the system's own
// open of the name given, and only regular files are taken.
#pragma once

#include <cstddef>
#include <filesystem>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/outcome.h"

namespace olvex {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // False for a file that cannot be opened or is not a regular file:
  // failure() tells which, error() the system's reason.
  bool Open(const std::filesystem::path& path);
  // Reads until `size` bytes or the end of the file; -1 on a read error.
  std::ptrdiff_t Read(char* buffer, std::size_t size);
  // Starts reading from the first byte again.
  bool Rewind();
  void Close();

  // What the file looked like when it was opened.
  const FileStamp& stamp() const { return stamp_; }
  // The file that was opened, named without links: the one to replace.
  const std::filesystem::path& real_path() const { return real_path_; }
  // Permission bits, owner and group (POSIX).
  unsigned mode() const { return mode_; }
  unsigned owner() const { return owner_; }
  unsigned group() const { return group_; }
  NativeHandle handle() const { return handle_; }
  Fate failure() const { return failure_; }
  int error() const { return error_; }

 private:
  // Records what failed and closes the file; always false.
  bool Fail(Fate failure, int error) {
    failure_ = failure;
    error_ = error;
    Close();
    return false;
  }

  NativeHandle handle_{};
  bool open_ = false;
  FileStamp stamp_;
  std::filesystem::path real_path_;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  Fate failure_ = Fate::CannotOpen;
  int error_ = 0;
};

// False when `path` names no file (links followed), or it cannot be read.
bool StampOf(const std::filesystem::path& path, FileStamp& stamp);

}  // namespace olvex
