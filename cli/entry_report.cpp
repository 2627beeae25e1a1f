#include "cli/entry_report.h"

namespace olvex {

namespace {

std::string_view SkipReason(EntryFate fate) {
  switch (fate) {
    case EntryFate::Folder:
      return "folder";
    case EntryFate::DriveRoot:
      return "drive root";
    case EntryFate::NoStatus:
      return "cannot read its status";
    case EntryFate::CannotOpen:
      return "cannot open";
    case EntryFate::NotText:
      return "not text";
    case EntryFate::NothingToChange:
      return "nothing to change";
    case EntryFate::CannotWrite:
      return "cannot write";
    case EntryFate::Converted:
    case EntryFate::ConvertedToRw:
      break;
  }
  return "unknown";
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

std::string EntryReport(const std::filesystem::path& path, EntryFate fate) {
  const std::string name = PrintableName(path.native());
  switch (fate) {
    case EntryFate::Converted:
      return name + ": converted";
    case EntryFate::ConvertedToRw:
      return name + ": written to " + PrintableName(path.native() + ".rw");
    default:
      return name + ": skipped (" + std::string(SkipReason(fate)) + ")";
  }
}

}  // namespace olvex
