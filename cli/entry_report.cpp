#include "cli/entry_report.h"

#include <cstring>

namespace olvex {

namespace {

std::string_view SkipReason(Fate fate) {
  switch (fate) {
    case Fate::Folder:
      return "folder";
    case Fate::DriveRoot:
      return "drive root";
    case Fate::NotText:
      return "not text";
    case Fate::NothingToChange:
      return "nothing to change";
    case Fate::Repeat:
      return "same file as an earlier entry";
    case Fate::Link:
      return "a link; a walk does not follow links";
    case Fate::Interrupted:
      return "interrupted";
    default:
      return "unknown";
  }
}

std::string FailureReason(const std::string& rw_name, Fate fate) {
  switch (fate) {
    case Fate::NoStatus:
      return "cannot read its status";
    case Fate::CannotOpen:
      return "cannot open";
    case Fate::NotRegularFile:
      return "not a regular file";
    case Fate::CannotRead:
      return "cannot read";
    case Fate::CannotWrite:
      return "cannot write";
    case Fate::CannotPlace:
      return "cannot put the new file in place";
    case Fate::FolderTakesNoFile:
      return "its folder takes no new file";
    case Fate::Changed:
      return "changed while being converted";
    case Fate::OwnerNotKept:
      return "cannot keep its owner and group (--allow-chown accepts the change)";
    case Fate::AttributesNotKept:
      return "cannot keep its ACLs or extended attributes";
    case Fate::RwIsLink:
      return rw_name + " is a link, which is never followed";
    case Fate::TargetWriteProtected:
      return "write-protected";
    case Fate::OpenForWriting:
      return "is open for writing by another program";
    default:
      return "failed";
  }
}

}  // namespace

std::string PrintableName(std::string_view name) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string printable;
  printable.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      printable += "\\n";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (c == '\r') {
      printable += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      printable += "\\x";
      printable += kHex[byte >> 4];
      printable += kHex[byte & 0x0f];
    } else {
      printable += c;
    }
  }
  return printable;
}

bool ToldAlways(const FileConversion& outcome) { return IsFailure(outcome.fate); }

std::string EntryReport(const std::filesystem::path& path, const FileConversion& outcome) {
  const std::string name = PrintableName(path.native());
  const std::string rw_name = PrintableName(path.native() + ".rw");
  switch (outcome.fate) {
    case Fate::Converted:
      return name + ": converted";
    case Fate::ConvertedToRw:
      return name + ": written to " + rw_name;
    default:
      break;
  }
  if (!IsFailure(outcome.fate))
    return name + ": skipped (" + std::string(SkipReason(outcome.fate)) + ")";
  std::string line = name + ": " + FailureReason(rw_name, outcome.fate);
  if (outcome.error != 0) line += std::string(": ") + std::strerror(outcome.error);
  return line;
}

std::string OtherLinksReport(const std::filesystem::path& path) {
  return PrintableName(path.native()) + ": other links keep the old content";
}

}  // namespace olvex
