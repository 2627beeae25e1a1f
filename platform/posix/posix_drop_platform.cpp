#include "platform/posix/posix_drop_platform.h"

#include <ostream>
#include <utility>

#include "platform/posix/file_status.h"
#include "platform/posix/locale_text.h"

namespace olvex {

PosixDropPlatform::PosixDropPlatform(NameList paths, TerminalStreams streams,
                                     TerminalChoices choices)
    : paths_(std::move(paths)),
      err_(streams.err),
      boxes_(streams.in, streams.err, streams.out, choices.assume_yes),
      progress_(streams.err, streams.err_is_terminal),
      choices_(std::move(choices)) {}

std::size_t PosixDropPlatform::DropCount() { return paths_.size(); }

void PosixDropPlatform::FoundBeneath(std::deque<std::uint32_t> found_in,
                                     std::vector<WalkedFolder> walked) {
  found_in_ = std::move(found_in);
  walked_ = std::move(walked);
}

std::filesystem::path PosixDropPlatform::DropEntry(std::size_t index) {
  current_ = index;
  return std::filesystem::path(paths_.view(index));
}

WalkedFolder PosixDropPlatform::DropEntryBeneath(std::size_t index) {
  if (index >= found_in_.size() || found_in_[index] == kNamedEntry) return {};
  return walked_.at(found_in_[index]);
}

bool PosixDropPlatform::QueryStatus(const std::filesystem::path& path, FileStatus& status) {
  // A link that a walk met is not followed even for its status: it is an
  // entry of its own, that the conversion tells as a link.
  if (!DropEntryBeneath(current_).path.empty() && path.native() == paths_.view(current_)) {
    bool link = false;
    return QueryWalkedFileStatus(path, status, link);
  }
  return QueryPosixFileStatus(path, status);
}

bool PosixDropPlatform::QueryStatusAhead(std::size_t, const std::filesystem::path&,
                                         FileStatus& status) {
  // The worker's open looks at the file through its folder's handle, with
  // no link followed beneath a walked folder: it tells a link, a folder or
  // a FIFO apart, and whether this user may replace the file, of the very
  // file it opens. A look at the name first would only ask the same again.
  status = {};
  status.told_by_open = true;
  return true;
}

bool PosixDropPlatform::AskOkCancel(const std::string& text) {
  if (!choices_.assume_yes) {
    // How much is at stake, on a line of its own before the box's own text.
    err_ << "olvex: " << paths_.size() << (paths_.size() == 1 ? " file\n" : " files\n");
  }
  const bool confirmed =
      choices_.assume_yes || boxes_.AskOkCancel(InCodeset(text, choices_.codeset));
  if (confirmed) OnConfirmed();
  progress_.Start();
  return confirmed;
}

void PosixDropPlatform::ShowOk(const std::string& text) {
  progress_.Clear();
  if (!choices_.quiet) boxes_.ShowOk(InCodeset(text, choices_.codeset));
}

void PosixDropPlatform::DefaultHandling() {}  // a terminal has no message to pass on

}  // namespace olvex
