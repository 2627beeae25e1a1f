// The files of one drop, from conversion to the disk. Each entry is handed
// in, in drop order; a converted file's new content may wait, complete in
// its temporary file, so that one flush of its file system serves many
// files. The outcomes come back in drop order, each once it is final, and
// every folder that took a new file is flushed before Finish returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "files/disk.h"
#include "files/file_identity.h"
#include "files/interruption.h"
#include "files/outcome.h"
#include "files/prepare_conversion.h"
#include "files/prepared_entry.h"
#include "files/replacement_file.h"
#include "files/target_folder.h"
#include "files/walked_root.h"

namespace olvex {

// How much may wait for one flush of its file system, all in one place.
struct WaitLimits {
  // How many finished files one flush may serve.
  std::size_t files = 64;
  // Every waiting file still has its old content beside it on the disk: a
  // drop of large files must not need much more free space than one file.
  std::uint64_t bytes = std::uint64_t{16} << 20;
  // Long enough to gather many small files, short enough that someone else's
  // change to a waiting file is rarely met and an interrupt leaves little undone.
  std::chrono::milliseconds longest{500};
};

class CommitQueue {
 public:
  class Receiver {
   public:
    virtual ~Receiver() = default;
    // Once per entry, in the order the entries were handed in.
    virtual void OnOutcome(std::size_t index, const std::filesystem::path& path,
                           const FileConversion& outcome) = 0;
    // A folder that took new files could not be flushed: they are in place,
    // but may not last through a crash.
    virtual void OnFolderNotFlushed(const std::filesystem::path& folder, int error) = 0;
  };

  CommitQueue(Disk& disk, WriteOptions options, Receiver& receiver, WaitLimits limits = {});
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;
  // Whatever still waits is dropped: its targets keep their old bytes.
  ~CommitQueue();

  // Call before anything looks at `path`, or with `looked`, what the
  // caller's look at it just now saw it lead to, which serves as the
  // queue's look until a file is put in place: an entry sees the files as
  // the entries before it left them. True where it put files in place, so
  // that what the caller saw before may be out of date.
  bool Reach(const std::filesystem::path& path, const FileStamp* looked = nullptr);
  // Converts the entry, over itself or into its NAME.rw. `beneath` is the
  // walked folder it was found in, if any. `prepared`, when given, is the
  // entry converted ahead of its turn: it is taken only where what it was
  // made from is still what the entry leads to, and where it is no repeat;
  // otherwise it is dropped (its new file had no name yet) and the entry is
  // converted here, as without it.
  void Convert(std::size_t index, const std::filesystem::path& path, bool read_only,
               Interruption* interruption = nullptr, const WalkedRoot& beneath = {},
               PreparedEntry* prepared = nullptr);
  // An entry that is not converted.
  void Skip(std::size_t index, const std::filesystem::path& path, const FileConversion& outcome);
  // Drops the new content of the waiting files whose source another
  // program opened for writing, and tells their outcome.
  void LetGoOfTouched();
  // Puts every waiting file in place and flushes the folders.
  void Finish();
  // Drops the files still waiting (their targets keep the old bytes) and
  // flushes the folders of those already in place.
  void Abandon();
  // The holds on the old contents that the files put in place replaced
  // (PreparedEntry::replaced), for another thread to let go of.
  std::vector<std::shared_ptr<const void>> TakeReplaced() { return std::exchange(replaced_, {}); }

 private:
  struct Entry {
    std::size_t index;
    std::filesystem::path path;
    FileConversion outcome;
    std::unique_ptr<ReplacementFile> file;   // until its new content is placed
    bool waits;                              // for a flush of its file system
    FileIdentity replaces{};                 // the file that its new content replaces
    std::shared_ptr<const void> replaced{};  // a hold on that file, if any
  };

  FileConversion ConvertOne(const std::filesystem::path& path, bool read_only,
                            Interruption* interruption, const WalkedRoot& beneath,
                            std::unique_ptr<ReplacementFile>& file, FileIdentity& replaces);
  // Takes `prepared` as the entry's conversion, where it still holds.
  bool TakePrepared(PreparedEntry& prepared, const std::filesystem::path& path, bool read_only,
                    const WalkedRoot& beneath, FileConversion& outcome,
                    std::unique_ptr<ReplacementFile>& file, FileIdentity& replaces);
  // What `path` leads to now: looked at once between two puts in place.
  bool NamedNow(const std::filesystem::path& path, FileStamp& stamp);
  void KeepFolder(const ReplacementFile& file);
  // Whether `path`, or its NAME.rw, leads to a file whose new content waits.
  bool LeadsToWaiting(const std::filesystem::path& path, bool read_only);
  bool MayWait(const ReplacementFile& file);
  // Whether the waiting files are to be put in place before one of
  // `next_size` bytes more may wait.
  bool Due(std::uint64_t next_size) const;
  void Settle();
  void Place(Entry& entry);
  void TellReady();
  void FlushFolders();

  Disk& disk_;
  WriteOptions options_;
  Receiver& receiver_;
  WaitLimits limits_;
  std::deque<Entry> untold_;  // in drop order; the waiting files among them
  std::size_t waiting_ = 0;
  std::uint64_t waiting_bytes_ = 0;
  std::chrono::steady_clock::time_point first_waiting_since_;
  // Every file this drop made, converted or NAME.rw: a name that leads to
  // one of them is a repeat, never converted again.
  SeenFiles seen_;
#ifndef _WIN32
  // The folder of the entry before, for the next one in the same folder.
  FolderCache folder_cache_;
#endif
  // Whether each file system met so far flushes as a whole, by volume.
  std::vector<std::pair<std::uint64_t, bool>> shares_flush_;
  std::vector<TargetFolder> folders_;                  // took a new file, not yet flushed
  std::vector<std::shared_ptr<const void>> replaced_;  // holds on contents replaced
  // Files put in place so far (Settle), and the last look at a name, which
  // holds until the next.
  std::uint64_t settles_ = 0;
  struct Look {
    std::filesystem::path path;
    bool named = false;
    FileStamp stamp;
    std::uint64_t settles = UINT64_MAX;
  } look_;
};

}  // namespace olvex
