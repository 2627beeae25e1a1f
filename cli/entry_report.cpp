#include "cli/entry_report.h"

#include <cstring>

namespace olvex {

namespace {

std::string_view SkipReason(Fate fate) {
  switch (fate) {
    case Fate::kFolder:
      return "folder";
    case Fate::kDriveRoot:
      return "drive root";
    case Fate::kNotText:
      return "not text";
    case Fate::kNothingToChange:
      return "nothing to change";
    case Fate::kRepeat:
      return "same file as an earlier entry";
    case Fate::kLink:
      return "a link; a walk does not follow links";
    case Fate::kMarkedBefore:
      return "converted by olvex before";
    case Fate::kInterrupted:
      return "interrupted";
    default:
      return "unknown";
  }
}

std::string FailureReason(const std::string& rw_name, Fate fate) {
  switch (fate) {
    case Fate::kNoStatus:
      return "cannot read its status";
    case Fate::kCannotOpen:
      return "cannot open";
    case Fate::kNotRegularFile:
      return "not a regular file";
    case Fate::kCannotRead:
      return "cannot read";
    case Fate::kCannotWrite:
      return "cannot write";
    case Fate::kCannotPlace:
      return "cannot put the new file in place";
    case Fate::kFolderTakesNoFile:
      return "its folder takes no new file";
    case Fate::kChanged:
      return "changed while being converted";
    case Fate::kOwnerNotKept:
      return "cannot keep its owner and group (--allow-chown accepts the change)";
    case Fate::kAttributesNotKept:
      return "cannot keep its ACLs or extended attributes";
    case Fate::kRwIsLink:
      return rw_name + " is a link, which is never followed";
    case Fate::kTargetWriteProtected:
      return rw_name + " is write-protected";
    case Fate::kOpenForWriting:
      return "is open for writing by another program";
    default:
      return "failed";
  }
}

// The length of the UTF-8 character that starts `text`, or 0 where none
// does.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

// Whether `text` starts with a Shift_JIS double-byte character, whose first
// byte may be one of 0x81 to 0x9f.
bool StartsShiftJisPair(std::string_view text) {
  if (text.size() < 2) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const auto trail = static_cast<unsigned char>(text[1]);
  return ((lead >= 0x81 && lead <= 0x9f) || (lead >= 0xe0 && lead <= 0xfc)) &&
         ((trail >= 0x40 && trail <= 0x7e) || (trail >= 0x80 && trail <= 0xfc));
}

}  // namespace

std::string PrintableName(std::string_view name) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto hex = [&](std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  };
  std::string printable;
  printable.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      printable += "\\n";
    } else if (c == '\t') {
      printable += "\\t";
    } else if (c == '\r') {
      printable += "\\r";
    } else if (c == '\\') {
      // Doubled, so that an escape seen can only have come from a control.
      printable += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      hex(printable, byte);
    } else if (byte == 0xc2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      // A C1 control in UTF-8 (U+0080 to U+009F): a terminal acts on it.
      hex(printable, byte);
      hex(printable, static_cast<unsigned char>(name[++i]));
    } else if (const std::size_t length = Utf8Length(name.substr(i)); length > 1) {
      printable += name.substr(i, length);
      i += length - 1;
    } else if (StartsShiftJisPair(name.substr(i))) {
      // A Japanese name in a Shift_JIS locale; a trail byte that is ASCII
      // is looked at on its own next.
      printable += c;
      if (static_cast<unsigned char>(name[i + 1]) >= 0x80) printable += name[++i];
    } else if (byte >= 0x80 && byte <= 0x9f) {
      // A raw C1 control, part of no character: a terminal of an 8-bit
      // codeset acts on it (0x9b starts a control sequence).
      hex(printable, byte);
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string ShownName(std::string_view name) {
  std::string shown = PrintableName(name);
  if (shown.size() <= kLongestShownName) return shown;
  // The start and the end of the name tell most; neither cut falls inside
  // a UTF-8 character or an escape.
  const auto continues = [&](std::size_t at) {
    const auto byte = static_cast<unsigned char>(shown[at]);
    return (byte & 0xc0) == 0x80;
  };
  constexpr std::size_t kHalf = kLongestShownName / 2 - 2;
  std::size_t head = kHalf;
  while (head > 0 && continues(head)) --head;
  for (std::size_t back = head; back > 0 && back + 4 > head; --back) {
    if (shown[back - 1] == '\\') {
      head = back - 1;
      break;
    }
  }
  std::size_t tail = shown.size() - kHalf;
  while (tail < shown.size() && continues(tail)) ++tail;
  return shown.substr(0, head) + "..." + shown.substr(tail);
}

// A folder named without -r is told too: a run that walks nothing must not
// look like one that found nothing to do.
bool ToldAlways(const FileConversion& outcome) {
  return IsFailure(outcome.fate) || outcome.fate == Fate::kFolder;
}

std::string EntryReport(const std::filesystem::path& path, const FileConversion& outcome) {
  const std::string name = ShownName(path.native());
  const std::string rw_name = ShownName(path.native() + ".rw");
  switch (outcome.fate) {
    case Fate::kConverted:
      return name + ": converted";
    case Fate::kFolder:
      return name + ": a folder; -r walks it";
    case Fate::kConvertedToRw:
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

std::string UnmarkedReport(const std::string& folder, int error) {
  return ShownName(folder) + ": keeps no mark of the conversion (" + std::strerror(error) +
         "); a later run would convert its files again";
}

std::string LeftReport(const FileConversion& outcome) {
  if (!outcome.left_save_of.empty()) {
    return ShownName(outcome.left.native()) + ": holds another program's save of " +
           ShownName(outcome.left_save_of.native()) + "; kept";
  }
  return ShownName(outcome.left.native()) + ": a temporary file that could not be removed";
}

std::string OtherLinksReport(const std::filesystem::path& path) {
  return ShownName(path.native()) + ": other links keep the old content";
}

}  // namespace olvex
