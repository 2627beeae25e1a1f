// Public interface of the conversion core: tab-width conversion of a text
// and conversion of one file on disk. No window code, no exceptions.
#pragma once

#include <filesystem>
#include <string>

namespace olvex {

// Re-expresses whitespace laid out for 8-column tab stops at 4-column stops.
// Returns 0 when `text` now holds the converted text, 1 when there is nothing
// to write (a byte that is not text, or `force` is 0 and nothing changed);
// on 1 the text is left exactly as it was.
int ConvertTabs(std::string& text, int force);

enum ConversionResult { NotConverted = 0, Converted = 1, ConvertedToRw = 2 };

// Why a file came back as it did; only the command line front end shows it.
enum class ConversionDetail {
  Written,          // Converted or ConvertedToRw
  CannotOpen,       // missing, not a regular file, no access, unreadable
  NotText,          // the sample or the whole file holds a byte that is not text
  NothingToChange,  // the conversion would write the same bytes
  CannotWrite,      // the output could not be made and put in place
};

struct FileConversion {
  ConversionResult result = NotConverted;
  ConversionDetail detail = ConversionDetail::CannotOpen;
  friend bool operator==(const FileConversion&, const FileConversion&) = default;
};

// Converts the file at `path`: over itself when `readOnly` is 0, else into
// `path` + ".rw". On any failure the target keeps its old bytes.
ConversionResult ConvertFile(std::filesystem::path path, int readOnly);

// The same conversion, also telling why nothing was written.
FileConversion ConvertFileWithDetail(std::filesystem::path path, int readOnly);

}  // namespace olvex
