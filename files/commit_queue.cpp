#include "files/commit_queue.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <new>
#include <system_error>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "files/input_file.h"
#include "files/prepare_conversion.h"

namespace olvex {
namespace fs = std::filesystem;

namespace {

// A failure that the waiting files may have caused, by holding the disk
// space or the descriptors that the entry lacked.
bool MayBeOurs(const FileConversion& outcome) { return ShortOfRoom(outcome); }

// Asked between the pieces of a conversion: also lets go of the waiting
// files that another program opened for writing meanwhile.
class WatchingInterruption final : public Interruption {
 public:
  WatchingInterruption(std::function<void()> watch, Interruption* inner)
      : watch_(std::move(watch)), inner_(inner) {}
  bool Requested() override {
    watch_();
    return inner_ != nullptr && inner_->Requested();
  }

 private:
  std::function<void()> watch_;
  Interruption* inner_;
};

// The outcomes that depend only on the file read and its NAME.rw, which
// the turn checks again: any other is the file's answer at that moment, and
// is asked again at the turn.
bool MadeFromTheFileAlone(const PreparedEntry& prepared) {
  switch (prepared.outcome.fate) {
    case Fate::kConverted:
    case Fate::kConvertedToRw:
      return prepared.file != nullptr;
    case Fate::kNotText:
    case Fate::kNothingToChange:
    case Fate::kMarkedBefore:
      return true;
    default:
      return false;
  }
}

// Every step from the walked folder down to the name is a folder, and the
// name a file, none of them a link: a link met there, the entry's
// conversion here would refuse.
bool StillBeneath(Disk& disk, const fs::path& path, const fs::path& beneath) {
  const fs::path relative = path.lexically_relative(beneath);
  if (relative.empty() || *relative.begin() == "..") return false;
  fs::path at = beneath;
  for (auto step = relative.begin(); step != relative.end();) {
    at /= *step;
#ifdef _WIN32
    (void)disk;  // no look at a status goes through the disk there
    std::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    if (error) return false;
    if (++step == relative.end()) return fs::is_regular_file(status);
    if (!fs::is_directory(status)) return false;
#else
    struct stat status;
    if (!disk.LinkStatusAt(at, status)) return false;
    if (++step == relative.end()) return S_ISREG(status.st_mode);
    if (!S_ISDIR(status.st_mode)) return false;
#endif
  }
  return false;
}

}  // namespace

CommitQueue::CommitQueue(Disk& disk, WriteOptions options, Receiver& receiver, WaitLimits limits)
    : disk_(disk), options_(options), receiver_(receiver), limits_(limits) {}

CommitQueue::~CommitQueue() {
  // Left without Finish or Abandon (an exception on the way out): what waits
  // is dropped with its temporary files, and what is in place is made to last.
  for (const TargetFolder& folder : folders_) folder.Flush(disk_);
}

bool CommitQueue::Due(std::uint64_t next_size) const {
  if (waiting_ == 0) return false;
  return waiting_ >= limits_.files || waiting_bytes_ + next_size > limits_.bytes ||
         std::chrono::steady_clock::now() - first_waiting_since_ >= limits_.longest;
}

bool CommitQueue::NamedNow(const fs::path& path, FileStamp& stamp) {
  if (look_.settles != settles_ || look_.path != path) {
    look_.named = StampOf(disk_, path, look_.stamp);
    look_.path = path;
    look_.settles = settles_;
  }
  stamp = look_.stamp;
  return look_.named;
}

bool CommitQueue::Reach(const fs::path& path, const FileStamp* looked) {
  // Nothing was put in place since the caller's look.
  if (looked != nullptr) {
    look_ = {.path = path, .named = true, .stamp = *looked, .settles = settles_};
  }
  // A name that names nothing yet may be a NAME.rw still waiting to be made.
  // Any other name of a waiting file is known by its identity.
  if (FileStamp stamp; waiting_ != 0 && !NamedNow(path, stamp)) {
    Settle();
    return true;
  }
  return false;
}

void CommitQueue::Convert(std::size_t index, const fs::path& path, bool read_only,
                          Interruption* interruption, const WalkedRoot& beneath,
                          PreparedEntry* prepared) {
  LetGoOfTouched();
  // Another name of a waiting file: once that is in place, the name shows
  // whether it leads to the new content (a repeat) or to the old.
  if (waiting_ != 0 && LeadsToWaiting(path, read_only)) Settle();
  // The files that wait are put in place before a file that would take them
  // past a limit is converted, so that none waits for a long conversion.
  if (FileStamp next; waiting_ != 0 && NamedNow(path, next) && Due(next.size)) Settle();
  std::unique_ptr<ReplacementFile> file;
  FileIdentity replaces;
  FileConversion outcome;
  std::shared_ptr<const void> replaced;
  if (prepared != nullptr &&
      TakePrepared(*prepared, path, read_only, beneath, outcome, file, replaces)) {
    replaced = std::move(prepared->replaced);
  } else {
    if (prepared != nullptr) prepared->file.reset();  // dropped before it had a name
    outcome = ConvertOne(path, read_only, interruption, beneath, file, replaces);
    if ((waiting_ != 0 || !folders_.empty()) && MayBeOurs(outcome)) {
      // Nothing was written: it is tried again once they are in place, and
      // once the folders kept for the last flush are flushed and let go, as
      // a drop over more folders than the descriptor limit holds them all.
      Settle();
      FlushFolders();
      outcome = ConvertOne(path, read_only, interruption, beneath, file, replaces);
    }
  }
  untold_.push_back({index, path, outcome, nullptr, false});
  if (file != nullptr) {
    untold_.back().replaced = std::move(replaced);
    const bool waits = MayWait(*file);
    untold_.back().file = std::move(file);
    untold_.back().waits = waits;
    if (!waits) {
      Settle();  // it goes in place at once, after any that wait before it
      return;
    }
    untold_.back().replaces = replaces;
    if (waiting_ == 0) first_waiting_since_ = std::chrono::steady_clock::now();
    ++waiting_;
    waiting_bytes_ += untold_.back().file->written();
  }
  if (Due(0)) {
    Settle();
  } else {
    TellReady();
  }
}

void CommitQueue::Skip(std::size_t index, const fs::path& path, const FileConversion& outcome) {
  untold_.push_back({index, path, outcome, nullptr, false});
  if (Due(0)) {
    Settle();
  } else {
    TellReady();
  }
}

bool CommitQueue::TakePrepared(PreparedEntry& prepared, const fs::path& path, bool read_only,
                               const WalkedRoot& beneath, FileConversion& outcome,
                               std::unique_ptr<ReplacementFile>& file, FileIdentity& replaces) {
  if (prepared.read_only != read_only || !MadeFromTheFileAlone(prepared)) return false;
  // Opened for writing by another program since it was read: read again
  // now, as at its turn without workers, so that what that program wrote
  // and closed since is converted, and a file it still holds is told so.
  if (prepared.file != nullptr && !prepared.file->SourceUntouchedAsHeard()) return false;
  // The name still leads to the very file read, untouched: not to the new
  // content of an earlier entry, nor to a file that an earlier entry left
  // with one link fewer.
  FileStamp now;
  if (!NamedNow(path, now) || now != prepared.source) return false;
  // Found by a walk: a folder swapped for a link since the preparation
  // must not lead to the file, which the name looked at above follows.
  if (!beneath.path.empty() && !StillBeneath(disk_, path, beneath.path)) return false;
  // A repeat is told as it is without a preparation.
  if (seen_.contains(prepared.source.identity)) return false;
  FileStamp rw;
  if (read_only) {
    const bool rw_exists = StampOf(disk_, OutputName(path, true), rw);
    if (rw_exists != prepared.rw_exists || (rw_exists && rw != prepared.rw)) return false;
    if (rw_exists && seen_.contains(rw.identity)) return false;
  }
  outcome = prepared.outcome;
  file = std::move(prepared.file);
  if (file != nullptr) {
    seen_.insert(file->identity());
    replaces = read_only ? rw.identity : prepared.source.identity;
  }
  return true;
}

FileConversion CommitQueue::ConvertOne(const fs::path& path, bool read_only,
                                       Interruption* interruption, const WalkedRoot& beneath,
                                       std::unique_ptr<ReplacementFile>& file,
                                       FileIdentity& replaces) {
  // A NAME.rw that this drop made holds what the user is to keep: it is
  // never written over by a later entry.
  FileStamp rw;
  if (read_only && StampOf(disk_, OutputName(path, true), rw) && seen_.contains(rw.identity)) {
    return {.fate = Fate::kRepeat};
  }
  file.reset(new (std::nothrow) ReplacementFile(disk_, options_));
  if (file == nullptr) return {.fate = Fate::kCannotOpen, .error = ENOMEM};
  FileStamp source;
  try {
    WatchingInterruption watching([this] { LetGoOfTouched(); }, interruption);
#ifdef _WIN32
    FolderCache* const folders = nullptr;
#else
    FolderCache* const folders = &folder_cache_;
#endif
    const Preparation preparation{
        .seen = &seen_, .interruption = &watching, .beneath = beneath, .folders = folders};
    const FileConversion outcome = PrepareConversion(path, read_only, *file, source, preparation);
    if (outcome.result() == NotConverted) {
      file.reset();
      return outcome;
    }
    // What this drop made is not converted again, under any name. Another
    // name of the file read (a hard link) still leads to the old content:
    // it is converted as a file of its own.
    seen_.insert(file->identity());
    replaces = read_only ? rw.identity : source.identity;
    return outcome;
  } catch (...) {
    file.reset();
    return {.fate = Fate::kCannotWrite, .error = ENOMEM};
  }
}

bool CommitQueue::LeadsToWaiting(const fs::path& path, bool read_only) {
  FileStamp named, rw;
  const bool has_name = NamedNow(path, named);
  const bool has_rw = read_only && StampOf(disk_, OutputName(path, true), rw);
  for (const Entry& entry : untold_) {
    if (!entry.waits) continue;
    for (const FileIdentity& waiting : {entry.file->source_stamp().identity, entry.replaces}) {
      if ((has_name && named.identity == waiting) || (has_rw && rw.identity == waiting)) {
        return true;
      }
    }
  }
  return false;
}

void CommitQueue::LetGoOfTouched() {
  if (waiting_ == 0) return;
  // The program that opened one of them was let through by the lease watch
  // already: here its file's new content is dropped and its outcome told.
  // The look asks the system nothing.
  bool any = false;
  for (Entry& entry : untold_) {
    if (entry.file == nullptr || entry.file->SourceUntouchedAsHeard()) continue;
    entry.outcome = {.fate = entry.file->failure(),
                     .left = entry.file->left(),
                     .left_save_of = entry.file->left_save_of()};
    if (entry.waits) {
      --waiting_;
      waiting_bytes_ -= std::min(waiting_bytes_, entry.file->written());
    }
    entry.file.reset();
    entry.waits = false;
    any = true;
  }
  if (any) TellReady();
}

bool CommitQueue::MayWait(const ReplacementFile& file) {
  if (limits_.files < 2) return false;
  // Asked once per file system, not per file.
  const std::uint64_t volume = file.identity().volume;
  for (const auto& [known, shares] : shares_flush_) {
    if (known == volume) return shares;
  }
  const bool shares = disk_.SharesFlush(file.handle());
  try {
    shares_flush_.emplace_back(volume, shares);
  } catch (...) {
    // No room to remember it: asked again for the next file.
  }
  return shares;
}

void CommitQueue::Settle() {
  if (waiting_ > 1) {
    // One flush of each file system among the waiting files serves them all.
    std::vector<ReplacementFile*> unflushed;
    for (Entry& entry : untold_) {
      if (entry.waits) unflushed.push_back(entry.file.get());
    }
    while (!unflushed.empty()) {
      ReplacementFile* first = unflushed.front();
      const bool flushed = disk_.FlushFileSystem(first->handle());
      if (flushed) first->MarkFlushed();
      std::vector<ReplacementFile*> others;
      for (ReplacementFile* file : unflushed) {
        if (file == first) continue;
        // Files on one volume share its flush; only two volumes are asked.
        if (file->identity().volume != first->identity().volume &&
            !disk_.SameFileSystem(first->handle(), file->handle())) {
          others.push_back(file);
        } else if (flushed) {
          file->MarkFlushed();
        }
      }
      unflushed.swap(others);
    }
  }
  for (Entry& entry : untold_) {
    if (entry.file != nullptr) Place(entry);
  }
  waiting_ = 0;
  waiting_bytes_ = 0;
  ++settles_;
  TellReady();
}

void CommitQueue::KeepFolder(const ReplacementFile& file) {
  TargetFolder folder = file.Folder();
  for (const TargetFolder& known : folders_) {
    if (known.SameAs(folder, disk_)) return;
  }
  try {
    if (folder.valid()) {
      folders_.push_back(std::move(folder));
      return;
    }
  } catch (...) {
  }
  // No room or no handle to keep it: it is flushed now instead.
  if (!folder.Flush(disk_)) receiver_.OnFolderNotFlushed(folder.path(), errno);
}

void CommitQueue::Place(Entry& entry) {
  if (entry.file->Commit()) {
    entry.outcome.left = entry.file->left();
    entry.outcome.left_save_of = entry.file->left_save_of();
    KeepFolder(*entry.file);
  } else {
    entry.outcome = {.fate = entry.file->failure(),
                     .error = entry.file->error(),
                     .kept = entry.file->kept(),
                     .left = entry.file->left(),
                     .left_save_of = entry.file->left_save_of()};
    // A file swapped back is a change in the folder too.
    if (!entry.file->left().empty()) KeepFolder(*entry.file);
  }
  entry.file.reset();
  entry.waits = false;
  if (entry.replaced != nullptr) {
    try {
      replaced_.push_back(std::move(entry.replaced));
    } catch (...) {
      entry.replaced.reset();  // let go of here
    }
  }
}

void CommitQueue::TellReady() {
  while (!untold_.empty() && untold_.front().file == nullptr) {
    const Entry& entry = untold_.front();
    receiver_.OnOutcome(entry.index, entry.path, entry.outcome);
    untold_.pop_front();
  }
}

void CommitQueue::FlushFolders() {
  for (const TargetFolder& folder : folders_) {
    if (!folder.Flush(disk_)) receiver_.OnFolderNotFlushed(folder.path(), errno);
  }
  folders_.clear();
}

void CommitQueue::Finish() {
  Settle();
  FlushFolders();
}

void CommitQueue::Abandon() {
  for (Entry& entry : untold_) {
    if (entry.file != nullptr) {
      entry.file.reset();
      entry.waits = false;
      entry.outcome = {.fate = Fate::kInterrupted};
    }
  }
  waiting_ = 0;
  waiting_bytes_ = 0;
  TellReady();
  FlushFolders();
}

}  // namespace olvex
