// The file handling of the conversion, written once per system: reading the
// dropped file, and putting a new content in place of a file without ever
// leaving it half written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace olvex {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// Which file a path names, links followed: equal for two names of one file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A regular file opened for reading; links are followed.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // False for a missing path, a folder or other non-regular file, or no access.
  bool Open(const std::filesystem::path& path);
  // Reads until `size` bytes or the end of the file; -1 on a read error.
  std::ptrdiff_t Read(char* buffer, std::size_t size);
  // Starts reading from the first byte again.
  bool Rewind();
  // Which file was opened.
  bool Identify(FileIdentity& identity) const;

 private:
  NativeHandle handle_{};
  bool open_ = false;
};

// The new content of a file, written to a temporary file in the same folder
// and put in place of the target in one step by Commit. Until then the target
// keeps its old bytes; the destructor removes an uncommitted temporary file.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Prepares to replace `target`, or to create it when it does not exist. A
  // link is followed: the file it names gets the new content. False when the
  // target may not be written (no write access, a folder, a dangling link) or
  // the folder takes no new file.
  bool Begin(const std::filesystem::path& target);
  bool Write(const char* data, std::size_t size);
  // Bytes of new content written so far.
  std::uint64_t written() const { return written_; }
  // The file that Commit replaces or creates, links followed.
  const std::filesystem::path& target() const { return final_; }
  // Whether FlushTogether can serve this file: its file system is one whose
  // flush as a whole is known to write the file's data and metadata and to
  // flush the disk's cache.
  bool FlushesWithOthers() const { return flushes_with_others_; }
  // Gives the new file the target's permissions (and owner where allowed):
  // it is complete, but neither known to be on the disk nor in place.
  bool Finish();
  // Finishes the file if that was not done, flushes it to disk and puts it
  // in place.
  bool Commit();

  // Asks the system to write the given finished files to disk in one go, so
  // that each Commit finds its file flushed already and has only to check
  // that its own writes succeeded. Where that cannot be relied on, Commit
  // flushes the file itself.
  static void FlushTogether(const std::vector<std::unique_ptr<ReplacementFile>>& files);

 private:
  void Discard();

  std::filesystem::path final_;
  std::filesystem::path temp_;
  NativeHandle handle_{};
  bool open_ = false;
  bool finished_ = false;
  bool flushed_ = false;  // by FlushTogether
  std::uint64_t written_ = 0;
  bool flushes_with_others_ = false;
  bool target_exists_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

// False when the path names no file, or its identity cannot be read.
bool IdentifyFile(const std::filesystem::path& path, FileIdentity& identity);

// Makes the renames done in `folder` last through a crash, where the system
// needs to be told; a best effort, since the files are in place already.
void PersistFolder(const std::filesystem::path& folder);

}  // namespace olvex
