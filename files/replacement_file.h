// The new content of one file: written to a temporary file beside its
// target, and put in place of the target in one step by Commit. Until then
// the target keeps its old bytes; a replacement that is not committed is
// removed, whatever ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/outcome.h"
#include "files/target_folder.h"
#ifndef _WIN32
#include "files/held_folder_posix.h"
#endif

namespace olvex {

class InputFile;

struct WriteOptions {
  // Replace a file even when its owner or group cannot be kept.
  bool allow_owner_change = false;
  // Hold a read lease on a file to be replaced (POSIX, where the system
  // allows it); without one only the file's status tells of a writer.
  bool lease = true;
  // Each new file carries the conversion mark with this value (the olvex
  // command's version); null: no mark.
  const char* mark = nullptr;
  // A file that carries the mark is left alone (MarkedBefore), and so is a
  // write-protected file whose NAME.rw carries it.
  bool leave_marked = false;
};

class ReplacementFile {
 public:
  explicit ReplacementFile(Disk& disk, WriteOptions options = {});
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Each step returns false on a failure: failure() tells what failed and
  // error() the system's reason; the new content is dropped then.

  // Prepares the new content of `source`'s own file, named `dropped_name`,
  // or of its NAME.rw when `read_only`. NAME.rw is never followed when it
  // is a link.
  bool Begin(const InputFile& source, const std::filesystem::path& dropped_name, bool read_only);
  bool Write(const char* data, std::size_t size);
  // The content is complete: the new file takes the permissions, owner,
  // ACLs and extended attributes it is to have.
  bool Finish(const InputFile& source);
  // Flushes the content, unless a flush of its file system did, checks that
  // the source is as it was read, and puts the new file in place.
  bool Commit();
  // Drops the new content; the target keeps its old bytes.
  void Discard();
  // Keeps the file read open until the new content is in place, so that
  // its lease (POSIX) still tells whether anyone opened it for writing.
  void KeepSource(std::unique_ptr<InputFile> source);
  // False once another program opened the file read for writing; the new
  // content is then dropped (OpenForWriting) and the file let go at once.
  bool SourceUntouched();
  // The same, as far as the lease watch has heard, with no system call:
  // for the looks at many files while they wait.
  bool SourceUntouchedAsHeard();
  // The folder that takes the new file, for the flush after the drop.
  TargetFolder Folder() const;
  // The file read, kept by KeepSource until the new content is in place.
  InputFile* source() const { return source_.get(); }

  // Its file system's flush has written this file: Commit only checks.
  void MarkFlushed() { flushed_ = true; }
  NativeHandle handle() const { return handle_; }
  // The disk that the source is also read through.
  Disk& disk() const { return disk_; }
  const WriteOptions& options() const { return options_; }
  // What the file read looked like.
  const FileStamp& source_stamp() const { return source_stamp_; }
  std::uint64_t written() const { return written_; }
  // The file that Commit replaces or creates.
  const std::filesystem::path& target() const { return target_; }
  // Whether the new content has a name before Commit (a file system, or a
  // system, without unnamed files): a kill would leave it behind.
  bool named_early() const { return !temp_.empty(); }
  // Which file the new content is, once finished: what the target will be.
  const FileIdentity& identity() const { return identity_; }
  // Where the new content stays after a Commit that could not put it in
  // place once the target had lost its old content (Windows): empty
  // otherwise. That file is never removed.
  const std::filesystem::path& kept() const { return kept_; }
  // A temporary file that could not be removed after a failure, or that
  // holds another program's content found in the way (POSIX): empty
  // otherwise.
  const std::filesystem::path& left() const { return left_; }
  // The target, when left() holds another program's save of it rather than
  // a file of ours: empty otherwise.
  const std::filesystem::path& left_save_of() const { return left_save_of_; }
  Fate failure() const { return failure_; }
  int error() const { return error_; }
  // After Finish: why the mark that was asked for is missing, or 0.
  int unmarked() const { return unmarked_; }

 private:
  bool Fail(Fate fate, int error);
#ifndef _WIN32
  bool SourceAsRead() const;
  bool NameTemp();
  bool PutInPlace();
  bool SwapBack();
  void RemoveTemp();
  int folder_fd() const { return folder_ != nullptr ? folder_->get() : -1; }
  SharedFolder folder_;      // holds the target, and the temporary name
  std::string source_leaf_;  // the name read, in folder_, unless it was a link
  bool name_followed_ = false;
  bool unnamed_ = false;  // no name until it is complete
  bool target_existed_ = false;
  FileStamp old_target_;               // what is to be replaced
  std::uint64_t write_back_from_ = 0;  // written since then, not yet sent to the disk
#endif

  Disk& disk_;
  WriteOptions options_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::filesystem::path kept_;
  std::filesystem::path left_;
  std::filesystem::path left_save_of_;
  std::unique_ptr<InputFile> source_;
  std::filesystem::path source_path_;  // checked again before the rename
  FileStamp source_stamp_;
  NativeHandle handle_{};
  bool open_ = false;
  bool flushed_ = false;
  bool in_place_ = false;  // replaces the file that was read, not a NAME.rw
  std::uint64_t written_ = 0;
  FileIdentity identity_;
  FileIdentity replaced_;           // the file now at the target, which Commit replaces
  unsigned placed_attributes_ = 0;  // what the placed file shows (Windows)
  Fate failure_ = Fate::kCannotWrite;
  int error_ = 0;
  int unmarked_ = 0;
};

// The file that receives the new content of `path`: itself, or NAME.rw.
std::filesystem::path OutputName(const std::filesystem::path& path, bool read_only);

}  // namespace olvex
