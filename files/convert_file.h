// The conversion of one file on disk: read once or twice, written to a
// temporary file beside its target, and put in place only when complete.
#pragma once

#include <filesystem>

#include "conversion/convert.h"

namespace olvex {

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
